// Problems with their place, worded once for every front.
#include "text/text_error.h"

namespace vokt::text {

namespace {
std::string FirstMessage(const std::vector<TextProblem>& problems) {
  return problems.empty() ? std::string("text problem") : Describe(problems.front());
}
}  // namespace

TextError::TextError(std::vector<TextProblem> problems)
    : std::runtime_error(FirstMessage(problems)), problems_(std::move(problems)) {}

TextError::TextError(SourcePos where, const std::string& message)
    : TextError(std::vector<TextProblem>{{where, message}}) {}

std::string Describe(const TextProblem& problem) {
  if (problem.where.line == 0) return problem.message;
  return std::to_string(problem.where.line) + ":" + std::to_string(problem.where.column) + ": " +
         problem.message;
}

std::uint32_t ColumnOf(std::string_view line, std::size_t byte) {
  // The column of the character that byte belongs to: the number of
  // characters that start at or before it (continuation bytes of UTF-8 start
  // none). Past the end, the column after the last character.
  const bool past = byte >= line.size();
  const std::size_t last = past ? line.size() : byte + 1;
  std::uint32_t column = past ? 1 : 0;
  for (std::size_t i = 0; i < last; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  // Bytes that are no UTF-8 (continuations with no start) count from 1.
  return column == 0 ? 1 : column;
}

std::string_view TakeLine(std::string_view& source) {
  const std::size_t end = source.find('\n');
  std::string_view line = source.substr(0, end);
  source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace vokt::text
