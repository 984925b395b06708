// Laying out a block: strings, pointers, and the bytes around them.
#include "text/block.h"

#include <algorithm>
#include <map>

#include "text/decode.h"
#include "text/encode.h"

namespace vokt::text {

namespace {

// Builds a block from script strings, and measures the lines of a script. EncodeBlock first
// gathers the strings' bytes in one buffer, then lays them out back to back or behind a pointer
// table, and last reads the result again. Problems are collected over a stage and thrown together
// by Check, so a later stage can rely on the earlier one. ReadsBack is the quick form of the last
// step; only when it says no is the block decoded in full to word the problems.
std::string Hex(std::uint64_t value) { return BlockOffsetText(value); }

void Check(const std::vector<TextProblem>& problems) {
  if (!problems.empty()) throw TextError(problems);
}

// Whether every string of the new block reads back as its text where it was
// placed, without building the strings: yes only where the full check at the
// end of EncodeBlock (which words what went wrong) finds no problem. A string
// the encoder vouches for (`sure`, of `length` bytes) is not read again.
bool ReadsBack(const Table& table, const Bytes& block, const std::vector<ScriptString>& script,
               const std::vector<std::uint64_t>& placed,
               const std::optional<PointerTable>& pointers, const std::vector<bool>& sure,
               const std::vector<std::size_t>& from) {
  // A vouched string's length comes from the encoder's offsets; for the others the block itself is
  // read from where the string was placed.
  const auto reads_as = [&](std::size_t n, std::size_t at) -> std::optional<std::size_t> {
    if (sure[n]) return from[n + 1] - from[n];
    return StringReadsAs(table, block, at, script[n].text);
  };
  if (!pointers) {
    // One after another, to the block's end.
    std::size_t at = 0;
    for (std::size_t n = 0; n < script.size(); ++n) {
      // DecodeBlock stops at the block's end, so a string of no bytes placed there would not be
      // listed; here that counts as a failure.
      if (placed[n] != at || at >= block.size()) return false;
      const std::optional<std::size_t> length = reads_as(n, at);
      if (!length) return false;
      at += *length;
    }
    return at == block.size();
  }
  if (pointers->at > block.size() || pointers->Size() > block.size() - pointers->at) return false;
  for (std::uint32_t n = 0; n < pointers->count; ++n) {
    const std::uint64_t value = ReadPointer(*pointers, block, n);
    if (value < pointers->base || value - pointers->base != placed[n] ||
        placed[n] >= block.size() || !reads_as(n, static_cast<std::size_t>(placed[n]))) {
      return false;
    }
  }
  return true;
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

  // Each string's bytes, the old ones when its text is unchanged: string n
  // is encoded[from[n]..from[n + 1]).
  StringEncoder encoder(table);
  Bytes encoded;
  std::vector<std::size_t> from(script.size() + 1, 0);
  std::vector<bool> kept(script.size(), false);
  std::vector<bool> sure(script.size(), false);  // reads back wherever it stands
  for (std::size_t n = 0; n < script.size(); ++n) {
    const ScriptString& s = script[n];
    if (n < before.size() && before[n].HasText(s.text)) {
      const auto at = old->begin() + static_cast<std::ptrdiff_t>(before[n].offset);
      encoded.insert(encoded.end(), at, at + static_cast<std::ptrdiff_t>(before[n].length));
      // A kept string leaves sure false and is read again at the end: an old last string that
      // ended only with the block would now run into whatever follows it.
      kept[n] = true;
    } else {
      try {
        sure[n] = encoder.Encode(s.text, s.where, encoded);
      } catch (const TextError& e) {
        problems.insert(problems.end(), e.Problems().begin(), e.Problems().end());
      }
    }
    from[n + 1] = encoded.size();
  }
  const auto bytes_of = [&](std::size_t n) {
    return std::make_pair(encoded.begin() + static_cast<std::ptrdiff_t>(from[n]),
                          encoded.begin() + static_cast<std::ptrdiff_t>(from[n + 1]));
  };
  Check(problems);
  // The sizes must match too: with the last strings removed from the script, the rest could all be
  // kept although the block has to change. Returning the old block also saves the bytes between
  // old strings, which a new layout drops.
  const bool unchanged = old && before.size() == script.size() &&
                         std::all_of(kept.begin(), kept.end(), [](bool k) { return k; });
  if (unchanged) return *old;

  Bytes block;
  std::vector<std::uint64_t> placed(script.size(), 0);
  if (!pointers) {
    for (std::size_t n = 0; n < script.size(); ++n) {
      placed[n] = block.size();
      const auto [first, last] = bytes_of(n);
      block.insert(block.end(), first, last);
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
    // The sum cannot wrap: with an old block, DecodeBlock has already thrown unless the table lies
    // inside it; without one, both parts are at most 64 MiB.
    const std::uint64_t table_end = pointers->at + pointers->Size();
    std::uint64_t start = table_end;
    std::uint64_t end = table_end;
    if (old && !before.empty()) {
      start = before.front().offset;
      end = 0;
      // Pointers need not be in offset order, so the lowest start and highest end are searched
      // for. With strings at 4 (3 bytes) and 10 (2 bytes), start is 4 and end is 12: bytes 7 to 9
      // are dropped and the tail begins at 12.
      for (const DecodedString& s : before) {
        start = std::min(start, s.offset);
        end = std::max(end, s.offset + s.length);
      }
    }
    if (old) {
      // The old block is copied only up to start, so a table reaching past it would be cut off and
      // its place taken by strings.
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
        // Two pointers to 0x40 with equal new texts get one copy; if one text is edited, the keys
        // differ and both are placed. before[n] exists because the pointer count equals the size
        // of both lists.
        const auto key = std::make_pair(before[n].offset, script[n].text);
        const auto it = shared.find(key);
        if (it != shared.end()) {
          placed[n] = it->second;
          continue;
        }
        shared.emplace(key, block.size());
      }
      placed[n] = block.size();
      const auto [first, last] = bytes_of(n);
      block.insert(block.end(), first, last);
    }
    if (old) block.insert(block.end(), old->begin() + static_cast<std::ptrdiff_t>(end), old->end());
    // Pointers are written once the final offsets are known. A failure does not end the loop, so
    // all strings out of reach are reported at once.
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
  if (ReadsBack(table, block, script, placed, pointers, sure, from)) return block;
  const std::vector<DecodedString> after = DecodeBlock(table, block, pointers);
  for (std::size_t n = 0; n < script.size(); ++n) {
    // Offsets are compared as well as texts: without a pointer table, a string that swallows its
    // neighbour shifts the ones after it.
    const bool same =
        n < after.size() && after[n].offset == placed[n] && after[n].Text() == script[n].text;
    if (same) continue;
    const std::string read = n < after.size() && after[n].offset == placed[n]
                                 ? after[n].Text()
                                 : std::string("something else");
    problems.push_back({script[n].start, "string " + std::to_string(n) + " would read back as \"" +
                                             read + "\" (does it end with its end token?)"});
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
      // Breaks are tried before tokens, so a break spelled like a control code still ends the
      // line.
      const auto brk = std::find_if(breaks.begin(), breaks.end(), [&](const std::string& b) {
        return s.text.compare(i, b.size(), b) == 0;
      });
      if (brk != breaks.end()) {
        close();
        i += brk->size();
        // A break at the very end of the text opens one more line of zero characters, which can
        // never exceed `most`; its position falls back to the string's start.
        line = LongLine{s.index, line.line + 1, 0, i < s.where.size() ? s.where[i] : s.start};
        continue;
      }
      const std::size_t token = TokenEnd(s.text, i);
      if (token != 0) {
        i = token;
        continue;
      }
      // Counts one per UTF-8 character: the loop below skips continuation bytes, so the two bytes
      // C3 A9 count once.
      ++line.characters;
      ++i;
      while (i < s.text.size() && (static_cast<unsigned char>(s.text[i]) & 0xC0) == 0x80) ++i;
    }
    close();
  }
  return found;
}

}  // namespace vokt::text
