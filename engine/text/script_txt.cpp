// The txt script: writing a dump, and reading it back with every line and
// column kept for the encoder's refusals.
#include "text/script.h"

#include <cstdio>

namespace vokt::text {

namespace {

// The lines of a layout (the last, when empty, is no line).
std::vector<std::string> LayoutLines(const std::string& layout) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < layout.size()) {
    const std::size_t end = layout.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(layout.substr(at));
      break;
    }
    lines.push_back(layout.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Hex(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string BlockOffsetText(std::uint64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(offset));
  return text;
}

std::string WriteTxtScript(const ScriptHeader& header, const std::vector<DecodedString>& strings) {
  std::string out;
  for (const auto& [name, value] : header.lines) out += "// " + name + ": " + value + "\n";
  for (std::size_t n = 0; n < strings.size(); ++n) {
    std::vector<std::string> lines = LayoutLines(strings[n].layout);
    // A line that starts as a comment or a command would not read back as
    // text: it stays on the line before (line ends are layout only). The
    // first line has none before it.
    auto misread = [](const std::string& line) {
      return line.compare(0, 1, "#") == 0 || line.compare(0, 2, "//") == 0;
    };
    if (!lines.empty() && misread(lines[0])) {
      throw TextError({}, "string " + std::to_string(n) + " begins with \"" +
                              lines[0].substr(0, 2) +
                              "\", which a txt script reads as a command or comment; "
                              "dump it as po");
    }
    // A carriage return at a line's end would be read as part of that
    // line's end (scripts may have CR LF line ends).
    for (const std::string& line : lines) {
      if (!line.empty() && line.back() == '\r') {
        throw TextError({}, "string " + std::to_string(n) +
                                " has a line that ends in a carriage return, which a txt script "
                                "reads as part of the line end; dump it as po");
      }
    }
    for (std::size_t i = lines.size(); i-- > 1;) {
      if (!misread(lines[i])) continue;
      lines[i - 1] += lines[i];
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
    out += "\n#STRING " + std::to_string(n) + " @" + BlockOffsetText(strings[n].offset) + "\n";
    for (const std::string& line : lines) out += "// " + line + "\n";
    for (const std::string& line : lines) out += line + "\n";
  }
  return out;
}

std::vector<ScriptString> ReadTxtScript(std::string_view source) {
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  std::vector<ScriptString> strings;
  std::vector<TextProblem> problems;
  std::uint32_t number = 0;
  while (!source.empty()) {
    ++number;
    const std::string_view line = TakeLine(source);
    auto problem = [&](std::size_t byte, const std::string& message) {
      problems.push_back({{number, ColumnOf(line, byte)}, message});
    };
    if (line.compare(0, 2, "//") == 0) continue;
    if (!line.empty() && line[0] == '#') {
      const std::string_view command = line.substr(0, line.find(' '));
      if (command != "#STRING") {
        std::string message = "\"";
        message.append(command).append("\" is no command here (only #STRING N @0xOFFSET is)");
        problem(0, message);
        continue;
      }
      // #STRING N @0xOFFSET
      std::size_t at = command.size();
      auto skip_spaces = [&] {
        const std::size_t from = at;
        while (at < line.size() && line[at] == ' ') ++at;
        return at > from;
      };
      std::uint64_t index = 0;
      std::uint64_t offset = 0;
      bool good = skip_spaces() && at < line.size() && IsDigit(line[at]);
      while (good && at < line.size() && IsDigit(line[at])) {
        index = index * 10 + static_cast<unsigned>(line[at++] - '0');
        if (index > 0xFFFFFFFFu) good = false;
      }
      good = good && skip_spaces() && line.compare(at, 3, "@0x") == 0;
      if (good) {
        at += 3;
        good = at < line.size() && Hex(line[at]) >= 0;
        while (good && at < line.size() && Hex(line[at]) >= 0) {
          if (offset >> 60) good = false;
          offset = offset * 16 + static_cast<unsigned>(Hex(line[at++]));
        }
      }
      if (good) skip_spaces();
      if (!good || at != line.size()) {
        problem(at, "a string starts with \"#STRING N @0xOFFSET\" (N from 0, OFFSET in hex)");
        continue;
      }
      if (index != strings.size()) {
        problem(8, "expected #STRING " + std::to_string(strings.size()) +
                       " here: strings are numbered from 0, in order");
        continue;
      }
      ScriptString s;
      s.index = static_cast<std::uint32_t>(index);
      s.offset = offset;
      s.start = {number, 1};
      strings.push_back(std::move(s));
      continue;
    }
    if (strings.empty()) {
      if (line.find_first_not_of(" \t") != std::string_view::npos) {
        problem(0, "text before the first #STRING line (comments start with //)");
      }
      continue;
    }
    ScriptString& s = strings.back();
    s.text.append(line);
    // Columns count characters; bytes that are no UTF-8 (continuations
    // with no start) count from 1.
    if (line.empty()) continue;
    std::size_t place = s.where.size();
    s.where.resize(place + line.size(), SourcePos{number, 1});
    std::uint32_t column = 1;
    for (std::size_t i = 1; i < line.size(); ++i) {
      column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
      s.where[++place].column = column;
    }
  }
  if (!problems.empty()) throw TextError(std::move(problems));
  return strings;
}

}  // namespace vokt::text
