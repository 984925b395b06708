// A script made into a block again.
//
// Each string whose text is unchanged from the old block keeps its bytes;
// every other string gets its shortest encoding. Without a pointer table the
// strings follow one another from the block's start. With one, the table is
// rewritten in place and the strings are laid out in string order from the
// lowest old string offset (directly after the table when there is no old
// block); bytes before that stay where they are, the bytes after the old
// strings follow the new ones, and bytes between old strings are not kept.
// Strings that shared their bytes (two pointers to one place) share them
// again while their texts stay equal. A block whose strings are all
// unchanged comes back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/pointers.h"
#include "text/script.h"
#include "text/table.h"

namespace vokt::text {

// The new block. `old` is the block the script was dumped from, if any.
// TextError with every problem: text the table cannot encode (the script's
// line and column), a string count the pointer table does not have, a
// pointer that cannot hold its string's offset, a string that would not
// read back as its text (one without an end token runs into the next).
Bytes EncodeBlock(const Table& table, const std::vector<ScriptString>& script,
                  const std::optional<PointerTable>& pointers, const std::optional<Bytes>& old);

// A line of a string (text between line breaks) that shows more characters
// than a text box holds; control codes and end tokens ("<...>") show none.
struct LongLine {
  std::uint32_t string = 0;
  std::uint32_t line = 0;  // of the string, from 1
  std::size_t characters = 0;
  SourcePos where;  // its first character in the script
};
std::vector<LongLine> LongLines(const Table& table, const std::vector<ScriptString>& script,
                                std::size_t most);

}  // namespace vokt::text
