// "Did you mean ...?": the known word closest to a mistyped one, for the
// messages of an unknown command, subcommand or manifest key. One rule for
// every caller, so a typo is caught the same way wherever it is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokt {

// The number of single-letter edits (insert, delete, replace, or swap two
// neighbours) that turn `a` into `b`; case counts.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The choice closest to `word`, when it is close enough to be the word meant:
// at most one edit for words of up to four letters, two for longer ones (and
// fewer edits than letters in `word`). The first of equally close choices
// wins; nullopt when none is close, or `word` is itself a choice.
std::optional<std::string> Closest(std::string_view word, const std::vector<std::string>& choices);

// "; did you mean \"offset\"?" for the closest choice, else empty: the tail
// of a message that names the unknown word.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& choices);

}  // namespace vokt
