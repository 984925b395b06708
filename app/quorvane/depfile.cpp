// The depfile's escaping and the names it refuses (see depfile.h).
#include "quorvane/depfile.h"

#include <cstdio>

namespace quorvane {

namespace {
// Characters both tools read as part of a name, written as they are.
bool Plain(unsigned char c) {
  // Bytes of 0x80 and up are taken one at a time, so a UTF-8 name passes without being decoded or
  // checked for validity.
  if (c >= 0x80) return true;  // UTF-8
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '+':
    case ',':
    case '/':
    case '_':
    case '.':
    case '~':
    case '{':
    case '}':
    case '@':
    case '!':
    case '-':
      return true;
    default:
      return false;
  }
}

// Puts a refused character into words, so that a message does not carry a raw control byte: 0x01
// becomes "the control character 0x01", while '*' is shown in quotes.
std::string Shown(unsigned char c) {
  switch (c) {
    case '\n':
      return "a line break";
    case '\r':
      return "a carriage return";
    case '\t':
      return "a tab";
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", c);
    return std::string("the control character ") + code;
  }
  return std::string("'") + static_cast<char>(c) + "'";
}

#ifdef _WIN32
// "C:" in front of a Windows path: both tools take a drive's colon.
bool DriveColon(const std::string& name, std::size_t i) {
  // The test of i comes first, so name[0] is looked at only for the second character: "C:/a"
  // passes, "ab:c" does not.
  return i == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}
#else
bool DriveColon(const std::string&, std::size_t) { return false; }
#endif
}  // namespace

std::optional<std::string> DepfileFault(const std::string& name) {
  if (name.empty()) return "it is empty";
  // Plain takes '~' in any place, so the first character needs this test of its own: "~x" is
  // refused, "a~b" passes.
  if (name[0] == '~') return "it starts with '~', which make reads as a home folder";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (Plain(c) || c == ' ' || c == '#' || c == '$' || (c == ':' && DriveColon(name, i))) {
      continue;
    }
    if (c == '\\') {
      const bool last = i + 1 == name.size();
      const char next = last ? '\0' : name[i + 1];
      if (last) return "it ends in a backslash, which joins lines in a depfile";
      // Escaped copies a backslash as it is and puts its own before a blank or '#'. So "a\#b"
      // would come out as "a\\#b", where the two backslashes pair up and '#' opens a comment. In
      // "a\b" the backslash stands for itself and passes.
      if (next == ' ' || next == '#' || next == '\\') {
        return "a backslash stands before " + Shown(static_cast<unsigned char>(next)) +
               ", which make and ninja read as an escape";
      }
      continue;
    }
    return "it holds " + Shown(c) + ", which make or ninja reads as something else";
  }
  return std::nullopt;
}

namespace {
std::string Escaped(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}
}  // namespace

std::string DepfileRule(const std::vector<std::string>& targets,
                        const std::vector<std::string>& prerequisites) {
  std::string rule;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i != 0) rule += ' ';
    rule += Escaped(targets[i]);
  }
  rule += ":";
  for (const std::string& p : prerequisites) {
    // The backslash before the line break carries the rule on to the next line; with no
    // prerequisites the rule is just "out:".
    rule += " \\\n  ";
    rule += Escaped(p);
  }
  rule += "\n";
  return rule;
}

}  // namespace quorvane
