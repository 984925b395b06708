// Laying out a block: strings, pointers, and the bytes around them.
#include "text/block.h"

#include <algorithm>
#include <map>

#include "text/decode.h"
#include "text/encode.h"

namespace vokt::text {

namespace {

std::string Hex(std::uint64_t value) { return BlockOffsetText(value); }

void Check(const std::vector<TextProblem>& problems) {
  if (!problems.empty()) throw TextError(problems);
}

}  // namespace

Bytes EncodeBlock(const Table& table, const std::vector<ScriptString>& script,
                  const std::optional<PointerTable>& pointers, const std::optional<Bytes>& old) {
  std::vector<TextProblem> problems;
  if (pointers && script.size() != pointers->count) {
    throw TextError({}, "the script has " + std::to_string(script.size()) +
                            " strings, the pointer table " + std::to_string(pointers->count));
  }
  std::vector<DecodedString> before;
  if (old) before = DecodeBlock(table, *old, pointers);

  // Each string's bytes: the old ones when its text is unchanged.
  std::vector<Bytes> bytes(script.size());
  std::vector<bool> kept(script.size(), false);
  for (std::size_t n = 0; n < script.size(); ++n) {
    const ScriptString& s = script[n];
    if (n < before.size() && before[n].Text() == s.text) {
      const auto from = old->begin() + static_cast<std::ptrdiff_t>(before[n].offset);
      bytes[n].assign(from, from + static_cast<std::ptrdiff_t>(before[n].length));
      kept[n] = true;
      continue;
    }
    try {
      bytes[n] = EncodeString(table, s.text, s.where);
    } catch (const TextError& e) {
      problems.insert(problems.end(), e.Problems().begin(), e.Problems().end());
    }
  }
  Check(problems);
  const bool unchanged = old && before.size() == script.size() &&
                         std::all_of(kept.begin(), kept.end(), [](bool k) { return k; });
  if (unchanged) return *old;

  Bytes block;
  std::vector<std::uint64_t> placed(script.size(), 0);
  if (!pointers) {
    for (std::size_t n = 0; n < script.size(); ++n) {
      placed[n] = block.size();
      block.insert(block.end(), bytes[n].begin(), bytes[n].end());
    }
  } else {
    // A block is at most a few MiB (a packed stream holds 64 KiB); far past
    // that AT is a typing error, not a layout.
    constexpr std::uint64_t kMostBlock = std::uint64_t{1} << 26;
    if (!old && (pointers->at > kMostBlock || pointers->Size() > kMostBlock)) {
      throw TextError({}, "the pointer table at " + Hex(pointers->at) + " (" +
                              std::to_string(pointers->count) +
                              " pointers) would make a block of more than 64 MiB");
    }
    const std::uint64_t table_end = pointers->at + pointers->Size();
    std::uint64_t start = table_end;
    std::uint64_t end = table_end;
    if (old && !before.empty()) {
      start = before.front().offset;
      end = 0;
      for (const DecodedString& s : before) {
        start = std::min(start, s.offset);
        end = std::max(end, s.offset + s.length);
      }
    }
    if (old) {
      if (table_end > start) {
        throw TextError({}, "the pointer table (" + Hex(pointers->at) + " to " + Hex(table_end) +
                                ") must come before the strings, which start at " + Hex(start));
      }
      block.assign(old->begin(), old->begin() + static_cast<std::ptrdiff_t>(start));
    } else {
      block.assign(static_cast<std::size_t>(table_end), 0);
    }
    // Shared bytes stay shared: old offset and new text the same.
    std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> shared;
    for (std::size_t n = 0; n < script.size(); ++n) {
      if (old) {
        const auto key = std::make_pair(before[n].offset, script[n].text);
        const auto it = shared.find(key);
        if (it != shared.end()) {
          placed[n] = it->second;
          continue;
        }
        shared.emplace(key, block.size());
      }
      placed[n] = block.size();
      block.insert(block.end(), bytes[n].begin(), bytes[n].end());
    }
    if (old) block.insert(block.end(), old->begin() + static_cast<std::ptrdiff_t>(end), old->end());
    for (std::uint32_t n = 0; n < pointers->count; ++n) {
      if (!WritePointer(*pointers, block, n, placed[n] + pointers->base)) {
        problems.push_back({script[n].start, "string " + std::to_string(n) + " at " +
                                                 Hex(placed[n]) + " is out of reach of a " +
                                                 pointers->format->name + " pointer with base " +
                                                 Hex(pointers->base)});
      }
    }
    Check(problems);
  }

  // Every string must read back as its text where it now stands.
  const std::vector<DecodedString> after = DecodeBlock(table, block, pointers);
  for (std::size_t n = 0; n < script.size(); ++n) {
    const bool same = n < after.size() && after[n].offset == placed[n] &&
                      after[n].Text() == script[n].text;
    if (same) continue;
    const std::string read = n < after.size() && after[n].offset == placed[n]
                                 ? after[n].Text()
                                 : std::string("something else");
    problems.push_back({script[n].start,
                        "string " + std::to_string(n) + " would read back as \"" + read +
                            "\" (does it end with its end token?)"});
  }
  if (after.size() != script.size()) {
    problems.push_back({script.empty() ? SourcePos{} : script.back().start,
                        "the block would read back as " + std::to_string(after.size()) +
                            " strings, not " + std::to_string(script.size()) +
                            " (does each string end with its end token?)"});
  }
  Check(problems);
  return block;
}

std::vector<LongLine> LongLines(const Table& table, const std::vector<ScriptString>& script,
                                std::size_t most) {
  std::vector<std::string> breaks;
  for (const Entry& e : table.Entries()) {
    if (e.kind == EntryKind::Break) breaks.push_back(e.text);
  }
  std::vector<LongLine> found;
  for (const ScriptString& s : script) {
    LongLine line{s.index, 1, 0, s.where.empty() ? s.start : s.where[0]};
    auto close = [&] {
      if (line.characters > most) found.push_back(line);
    };
    for (std::size_t i = 0; i < s.text.size();) {
      const auto brk = std::find_if(breaks.begin(), breaks.end(), [&](const std::string& b) {
        return s.text.compare(i, b.size(), b) == 0;
      });
      if (brk != breaks.end()) {
        close();
        i += brk->size();
        line = LongLine{s.index, line.line + 1, 0, i < s.where.size() ? s.where[i] : s.start};
        continue;
      }
      const std::size_t token = TokenEnd(s.text, i);
      if (token != 0) {
        i = token;
        continue;
      }
      ++line.characters;
      ++i;
      while (i < s.text.size() && (static_cast<unsigned char>(s.text[i]) & 0xC0) == 0x80) ++i;
    }
    close();
  }
  return found;
}

}  // namespace vokt::text
