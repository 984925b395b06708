// Depfiles: a make rule that names every output of a run as a target of
// every file it read, so that make and ninja rebuild when any input is newer
// than any output (a half-finished build, whose older outputs are still
// there, is never taken as done).
//
// Names are written so that GNU make and ninja both read back exactly the
// name written: a blank as "\ ", '#' as "\#", '$' as "$$". A name holding
// anything either tool would read as something else (a line break, a tab, a
// ':' or ';' or '=' or '|', the wildcards "*?[]", "%", "()" of archive
// members, quotes, a leading '~', a backslash before a blank, '#', another
// backslash or the name's end, any control character) cannot be written, and
// is refused before the run does any work.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// Why the name cannot be written into a depfile, or nothing when it can.
std::optional<std::string> DepfileFault(const std::string& name);

// The rule "TARGETS: PREREQUISITES", one prerequisite a line, escaped. Every
// name must have passed DepfileFault.
std::string DepfileRule(const std::vector<std::string>& targets,
                        const std::vector<std::string>& prerequisites);

}  // namespace quorvane
