// The closest known word to a mistyped one (see suggest.h). The optimal
// string alignment distance: Levenshtein's edits plus the swap of two
// neighbouring letters, the most common slip of the keyboard ("ofset" and
// "offest" are both one edit from "offset").
#include "text/suggest.h"

#include <algorithm>

#include "text/wording.h"

namespace vokt {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back (for a swap), one back, this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::optional<std::string> Closest(std::string_view word, const std::vector<std::string>& choices) {
  const std::size_t most = word.size() <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t bestDistance = most + 1;
  for (const std::string& choice : choices) {
    const std::size_t d = EditDistance(word, choice);
    if (d == 0) return std::nullopt;
    if (d < bestDistance && d < word.size()) {
      best = choice;
      bestDistance = d;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& choices) {
  const std::optional<std::string> closest = Closest(word, choices);
  return closest ? "; did you mean " + Quoted(*closest) + "?" : std::string();
}

}  // namespace vokt
