// Game text as the tests understand it, written from the description of
// table files alone and sharing no code with the text layer: the yardstick
// for its decoder and encoder. Slow on purpose and for small texts only.
//
// A table line is HEX=TEXT, /HEX[=TEXT] (an end token, "<end>" by default)
// or *HEX[=TEXT] (a line break, "<br>" by default). Decoding takes, at each
// byte, the longest key that matches; a byte no key covers reads "<$XX>".
// The shortest encoding is found by trying every way of writing the text as
// a sequence of entry texts and "<$XX>" bytes, and keeping the shortest
// whose bytes read back as the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vokt::model {

struct TextRow {
  std::string key;  // bytes
  std::string text;
  char kind = '=';  // '=', '/' (end) or '*' (break)
};

inline std::vector<TextRow> ReadTextTable(const std::string& source) {
  std::vector<TextRow> rows;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    TextRow row;
    if (line[0] == '/' || line[0] == '*') {
      row.kind = line[0];
      line.erase(0, 1);
    }
    const std::size_t eq = line.find('=');
    const std::string hex = line.substr(0, eq);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      row.key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    row.text = eq != std::string::npos ? line.substr(eq + 1) : row.kind == '/' ? "<end>" : "<br>";
    rows.push_back(row);
  }
  return rows;
}

struct TextPiece {
  std::string text;
  char kind = '=';  // as the row's, or 'r' for an uncovered byte
};

// The piece the bytes at `at` read as, and how many bytes it takes.
inline std::size_t ReadPiece(const std::vector<TextRow>& rows, const std::string& bytes,
                             std::size_t at, TextPiece& piece) {
  const TextRow* best = nullptr;
  for (const TextRow& row : rows) {
    if (bytes.compare(at, row.key.size(), row.key) == 0 && at + row.key.size() <= bytes.size() &&
        (best == nullptr || row.key.size() > best->key.size())) {
      best = &row;
    }
  }
  if (best == nullptr) {
    char raw[8];
    std::snprintf(raw, sizeof raw, "<$%02X>", static_cast<unsigned char>(bytes[at]));
    piece = {raw, 'r'};
    return 1;
  }
  piece = {best->text, best->kind};
  return best->key.size();
}

struct ModelString {
  std::size_t offset = 0, length = 0;
  std::string text;  // no new lines
  std::vector<TextPiece> pieces;
};

// The string at `at`: pieces up to and with an end token, or to the end.
inline ModelString ReadModelString(const std::vector<TextRow>& rows, const std::string& bytes,
                                   std::size_t at) {
  ModelString s;
  s.offset = at;
  while (at < bytes.size()) {
    TextPiece piece;
    at += ReadPiece(rows, bytes, at, piece);
    s.text += piece.text;
    s.pieces.push_back(piece);
    if (piece.kind == '/') break;
  }
  s.length = at - s.offset;
  return s;
}

// How a block locates its strings: none (one after another), or a table.
struct ModelPointers {
  bool given = false;
  std::size_t at = 0, count = 0, width = 2;
  bool big_endian = false;
  std::uint64_t base = 0;
};

inline std::uint64_t ReadModelPointer(const ModelPointers& p, const std::string& block,
                                      std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < p.width; ++i) {
    const std::size_t byte = p.at + n * p.width + (p.big_endian ? i : p.width - 1 - i);
    v = (v << 8) | static_cast<unsigned char>(block.at(byte));
  }
  return v;
}

inline std::vector<ModelString> ReadModelBlock(const std::vector<TextRow>& rows,
                                               const std::string& block, const ModelPointers& p) {
  std::vector<ModelString> strings;
  if (!p.given) {
    for (std::size_t at = 0; at < block.size(); at += strings.back().length) {
      strings.push_back(ReadModelString(rows, block, at));
    }
    return strings;
  }
  for (std::size_t n = 0; n < p.count; ++n) {
    strings.push_back(ReadModelString(
        rows, block, static_cast<std::size_t>(ReadModelPointer(p, block, n) - p.base)));
  }
  return strings;
}

// The text of all the bytes, read as one run of pieces.
inline std::string ReadAllText(const std::vector<TextRow>& rows, const std::string& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    TextPiece piece;
    at += ReadPiece(rows, bytes, at, piece);
    text += piece.text;
  }
  return text;
}

// The fewest bytes that read back as `text`; SIZE_MAX when none do.
inline std::size_t ShortestEncodingLength(const std::vector<TextRow>& rows,
                                          const std::string& text) {
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::string bytes;
  auto search = [&](auto&& self, std::size_t at) -> void {
    if (bytes.size() >= best) return;
    if (at == text.size()) {
      if (ReadAllText(rows, bytes) == text) best = bytes.size();
      return;
    }
    for (const TextRow& row : rows) {
      if (text.compare(at, row.text.size(), row.text) != 0) continue;
      bytes += row.key;
      self(self, at + row.text.size());
      bytes.resize(bytes.size() - row.key.size());
    }
    unsigned raw = 0;
    if (text.compare(at, 2, "<$") == 0 && text.size() >= at + 5 && text[at + 4] == '>' &&
        std::sscanf(text.substr(at + 2, 2).c_str(), "%2x", &raw) == 1) {
      bytes += static_cast<char>(raw);
      self(self, at + 5);
      bytes.pop_back();
    }
  };
  search(search, 0);
  return best;
}

// What a greedy inserter writes: at each point the entry with the longest
// text. SIZE_MAX when it gets stuck.
inline std::size_t GreedyEncodingLength(const std::vector<TextRow>& rows, const std::string& text) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size();) {
    const TextRow* best = nullptr;
    for (const TextRow& row : rows) {
      if (text.compare(at, row.text.size(), row.text) == 0 &&
          (best == nullptr || row.text.size() > best->text.size())) {
        best = &row;
      }
    }
    if (best == nullptr) return std::numeric_limits<std::size_t>::max();
    length += best->key.size();
    at += best->text.size();
  }
  return length;
}

}  // namespace vokt::model
