// The PO script: a gettext catalogue of the subset a dump writes (msgctxt,
// msgid, msgstr, comments), read back with the place of every character,
// so that the encoder's refusals point into the file the translator edits.
//
// Debian's libgettextpo reads PO files, but it is built for the host only
// (no MinGW build for the Windows programs), and it reports places by line
// alone; this reader is small, takes only what a dump writes and is fuzzed
// (fuzz/po_reader_fuzzer.cpp).
#include <algorithm>

#include "text/script.h"

namespace vokt::text {

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable. Other control bytes
// become a backslash and exactly three octal digits: 0x1B gives 0, 3, 3, so "\033". ReadPoScript
// takes at most three digits, so a digit that follows in the text is not drawn into the escape.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          const auto u = static_cast<unsigned char>(c);
          out += '\\';
          out += static_cast<char>('0' + (u >> 6));
          out += static_cast<char>('0' + ((u >> 3) & 7));
          out += static_cast<char>('0' + (u & 7));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// `keyword "..."`, or for text over several lines `keyword ""` and a quoted
// line for each line of it.
std::string Field(const char* keyword, const std::string& text) {
  // A new line that only ends the text does not split it: "a\n" stays on the keyword's line, while
  // "a\nb" gives an empty string, then "a\n" and "b".
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos || newline + 1 == text.size()) {
    return std::string(keyword) + " " + Quote(text) + "\n";
  }
  std::string out = std::string(keyword) + " \"\"\n";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The new line stays with the piece it ends, so the pieces joined give back the text exactly.
    end = end == std::string::npos ? text.size() : end + 1;
    out += Quote(std::string_view(text).substr(at, end - at)) + "\n";
    at = end;
  }
  return out;
}

// A PO string being read: its bytes and the place of each.
struct Placed {
  // text and where grow together, one place for each byte. given tells a keyword with an empty
  // string from one that is absent, which matters for msgstr.
  std::string text;
  std::vector<SourcePos> where;
  SourcePos start;
  bool given = false;
};

struct PoEntry {
  Placed context, id, str;
  // The place of the entry's first keyword, for a problem with the entry as a whole.
  SourcePos start;
};

}  // namespace

std::string WritePoScript(const ScriptHeader& header, const std::vector<DecodedString>& strings) {
  std::string about;
  for (const auto& [name, value] : header.lines) {
    about += (about.empty() ? "" : ", ") + name + " " + value;
  }
  std::string out =
      "# Strings of a game block for translation: msgstr is the new text; an empty\n"
      "# msgstr keeps the original.\n"
      "#. " +
      about +
      "\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  for (std::size_t n = 0; n < strings.size(); ++n) {
    out += "\n#. " + about + "\n";
    // N is the string's position in the vector, which gives the unbroken run from 0 that
    // ReadPoScript demands.
    out += "msgctxt " + Quote(std::to_string(n) + " @" + BlockOffsetText(strings[n].offset)) + "\n";
    out += Field("msgid", strings[n].layout);
    out += "msgstr \"\"\n";
  }
  return out;
}

// Problems are gathered, not thrown one at a time, so that a translator sees the faults of the
// whole file at once. After a bad line, reading goes on with the next one.
std::vector<ScriptString> ReadPoScript(std::string_view source) {
  // Left in place, the mark would become part of the first keyword, or hide the "#" of a first
  // comment line.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  std::vector<TextProblem> problems;
  std::vector<ScriptString> strings;
  PoEntry entry;
  Placed* current = nullptr;  // what a line of only a quoted string continues

  // Turns the entry gathered so far into a string or a problem, then clears it. It runs when a
  // msgctxt or msgid follows a msgstr, and once more at the end of the source; with nothing
  // gathered it does nothing.
  auto finish = [&] {
    if (!entry.id.given && !entry.context.given && !entry.str.given) return;
    if (!entry.id.given || !entry.str.given) {
      problems.push_back({entry.start, "an entry needs msgid and msgstr"});
    } else if (!entry.context.given) {
      // The catalogue's header (msgid "") has no context; any other entry
      // without one is no string of ours.
      if (!entry.id.text.empty()) {
        problems.push_back({entry.id.start, "an entry needs msgctxt \"N @0xOFFSET\""});
      }
    } else {
      ScriptString s;
      const std::string& c = entry.context.text;
      std::size_t at = 0;
      std::uint64_t index = 0;
      std::uint64_t offset = 0;
      bool good = at < c.size() && c[at] >= '0' && c[at] <= '9';
      while (good && at < c.size() && c[at] >= '0' && c[at] <= '9') {
        index = index * 10 + static_cast<unsigned>(c[at++] - '0');
        // Tested after each digit, so the 64-bit index cannot overflow: 4294967295 passes and
        // 4294967296 does not.
        if (index > 0xFFFFFFFFu) good = false;
      }
      // At least one hex digit must follow the "0x". For "3 @0x1C" the index is 3 and the digits
      // start at 5, giving 1, then 1 * 16 + 12 = 28.
      good = good && c.compare(at, 4, " @0x") == 0 && at + 4 < c.size();
      for (at += 4; good && at < c.size(); ++at) {
        const char h = c[at];
        const int v = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
        // The top four bits must be clear before the shift by a digit, so 16 significant digits
        // fit and a 17th is refused.
        if (v < 0 || (offset >> 60) != 0) good = false;
        offset = offset * 16 + static_cast<unsigned>(v < 0 ? 0 : v);
      }
      if (!good) {
        problems.push_back({entry.context.start, "msgctxt is \"N @0xOFFSET\" (N from 0)"});
      } else {
        s.index = static_cast<std::uint32_t>(index);
        s.offset = offset;
        s.start = entry.context.start;
        // The choice is made before new lines are dropped: a msgstr of only "\n" is not empty, so
        // it wins and gives an empty string.
        const Placed& chosen = entry.str.text.empty() ? entry.id : entry.str;
        for (std::size_t i = 0; i < chosen.text.size(); ++i) {
          // The place is skipped along with the byte, so that where[i] still belongs to text[i].
          if (chosen.text[i] == '\n') continue;  // layout only
          s.text += chosen.text[i];
          s.where.push_back(chosen.where[i]);
        }
        strings.push_back(std::move(s));
      }
    }
    entry = PoEntry{};
    // current points into entry, so without this a stray quoted line would add to the next entry.
    current = nullptr;
  };

  std::uint32_t number = 0;
  while (!source.empty()) {
    ++number;
    std::string_view view = TakeLine(source);
    const std::string line(view);
    auto problem = [&](std::size_t byte, const std::string& message) {
      problems.push_back({{number, ColumnOf(line, byte)}, message});
    };
    std::size_t at = line.find_first_not_of(" \t");
    // Blank and comment lines leave current alone, so a quoted line after them still continues the
    // same string.
    if (at == std::string::npos || line[at] == '#') continue;

    Placed* target = nullptr;
    if (line[at] == '"') {
      if (current == nullptr) {
        problem(at, "a quoted string with no msgctxt, msgid or msgstr before it");
        continue;
      }
      target = current;
    } else {
      // A quote ends the word too, so a keyword needs no space before its string.
      const std::size_t word_end = line.find_first_of(" \t\"", at);
      const std::string word = line.substr(at, word_end - at);
      Placed PoEntry::*field = word == "msgctxt"  ? &PoEntry::context
                               : word == "msgid"  ? &PoEntry::id
                               : word == "msgstr" ? &PoEntry::str
                                                  : nullptr;
      if (field == nullptr) {
        problem(at, "\"" + word + "\" is no keyword of these scripts (msgctxt, msgid, msgstr)");
        current = nullptr;
        continue;
      }
      // msgctxt or msgid after a complete entry starts the next one.
      if (field != &PoEntry::str && entry.str.given) finish();
      target = &(entry.*field);
      // Refuses a repeated keyword, a msgstr before its msgid and a msgctxt after it. A second
      // msgid with no msgstr between lands here, as finish runs only once a msgstr is given.
      if (target->given || (field == &PoEntry::str && !entry.id.given) ||
          (field == &PoEntry::context && entry.id.given)) {
        problem(at, "\"" + word + "\" out of place: an entry is msgctxt, msgid, msgstr");
        current = nullptr;
        continue;
      }
      if (!entry.context.given && !entry.id.given) entry.start = {number, ColumnOf(line, at)};
      // Set before the string is looked at, so a malformed string is not reported again as a
      // missing field.
      target->given = true;
      target->start = {number, ColumnOf(line, at)};
      current = target;
      at = line.find_first_not_of(" \t", word_end);
      if (at == std::string::npos || line[at] != '"') {
        problem(word_end, "\"" + word + "\" needs a quoted string");
        continue;
      }
    }
    // The quoted string at `at`.
    std::size_t i = at + 1;
    bool closed = false;
    while (i < line.size()) {
      // For an escape this is the place of its backslash, and the one byte it makes gets that
      // place.
      const SourcePos here{number, ColumnOf(line, i)};
      const char c = line[i];
      if (c == '"') {
        closed = true;
        ++i;
        break;
      }
      if (c != '\\') {
        target->text += c;
        target->where.push_back(here);
        ++i;
        continue;
      }
      // A backslash that ends the line escapes nothing; the string counts as not closed.
      if (i + 1 >= line.size()) break;
      const char e = line[i + 1];
      char value = 0;
      std::size_t used = 2;
      switch (e) {
        case 'n':
          value = '\n';
          break;
        case 't':
          value = '\t';
          break;
        case 'r':
          value = '\r';
          break;
        case 'a':
          value = '\a';
          break;
        case 'b':
          value = '\b';
          break;
        case 'f':
          value = '\f';
          break;
        case 'v':
          value = '\v';
          break;
        case '\\':
          value = '\\';
          break;
        case '"':
          value = '"';
          break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned octal = 0;
            // used counts the backslash and up to three digits: "\033" ends with used at 4 and
            // octal at 27.
            used = 1;
            while (used < 4 && i + used < line.size() && line[i + used] >= '0' &&
                   line[i + used] <= '7') {
              octal = octal * 8 + static_cast<unsigned>(line[i + used] - '0');
              ++used;
            }
            // Three digits can reach 511, so only the low eight bits are kept: "\777" gives 0xFF.
            value = static_cast<char>(octal & 0xFF);
          } else {
            problem(i, std::string("\"\\") + e + "\" is no escape of a PO string");
            used = 0;
          }
      }
      if (used == 0) break;
      target->text += value;
      target->where.push_back(here);
      i += used;
    }
    if (!closed) {
      // A bad escape also leaves the string open, and has already reported this line; one problem
      // is enough.
      if (problems.empty() || problems.back().where.line != number) {
        problem(line.size(), "the quoted string does not end on its line");
      }
      continue;
    }
    if (line.find_first_not_of(" \t", i) != std::string::npos) {
      problem(line.find_first_not_of(" \t", i), "text after the quoted string");
    }
  }
  // No keyword follows the last entry to finish it.
  finish();

  // Entries may stand in any order in the file. Equal numbers keep their file order, so the later
  // of two is the one reported as given twice.
  std::stable_sort(strings.begin(), strings.end(),
                   [](const ScriptString& a, const ScriptString& b) { return a.index < b.index; });
  for (std::size_t n = 0; n < strings.size(); ++n) {
    // With 0, 2 the check fails at n = 1, as 2 is above it: string 1 is missing. With 0, 1, 1 it
    // fails at n = 2, as 1 is below it: a repeat. One fault shifts the strings after it, so the
    // check stops at the first.
    if (strings[n].index != n) {
      problems.push_back(
          {strings[n].start,
           strings[n].index < n
               ? "string " + std::to_string(strings[n].index) + " is given twice"
               : "no entry for string " + std::to_string(n) + " (strings are numbered from 0)"});
      break;
    }
  }
  if (!problems.empty()) throw TextError(std::move(problems));
  return strings;
}

}  // namespace vokt::text
