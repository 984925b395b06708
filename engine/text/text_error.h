// What the text layer refuses, and where: a table or a script is read by
// people who edit it, so every refusal names the line and column (counted in
// characters, from 1) of the file it came from.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vokt::text {

// A place in a table or script; line 0 means the whole file.
struct SourcePos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct TextProblem {
  SourcePos where;
  std::string message;
};

// One or more problems; what() is the first, as "LINE:COLUMN: message".
class TextError : public std::runtime_error {
 public:
  explicit TextError(std::vector<TextProblem> problems);
  TextError(SourcePos where, const std::string& message);
  const std::vector<TextProblem>& Problems() const { return problems_; }

 private:
  std::vector<TextProblem> problems_;
};

// "LINE:COLUMN: message" ("message" alone for line 0).
std::string Describe(const TextProblem& problem);

// The column, from 1 in characters, of byte `byte` of a UTF-8 line.
std::uint32_t ColumnOf(std::string_view line, std::size_t byte);

// Takes the first line off `source` and returns it without its "\n" or
// "\r\n", so that every reader counts lines alike; `source` must not be
// empty.
std::string_view TakeLine(std::string_view& source);

}  // namespace vokt::text
