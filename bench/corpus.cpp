// Deterministic generators for the benchmark corpus.
#include "corpus.h"

#include <array>
#include <cmath>

#include "codec/match_finder.h"
#include "models/colliding_keys.h"

namespace vokt::bench {

namespace {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next() {  // xorshift64*
    x_ ^= x_ >> 12;
    x_ ^= x_ << 25;
    x_ ^= x_ >> 27;
    return x_ * 0x2545F4914F6CDD1Dull;
  }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>((Next() >> 32) % n); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

 private:
  std::uint64_t x_;
};

Bytes Cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

void Put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  Rng rng(seed);
  Bytes out(n);
  for (auto& b : out) b = rng.Byte();
  return out;
}

// Sentences of common words, drawn with a skewed (roughly Zipf) frequency,
// with capitals, commas, full stops and line breaks.
Bytes EnglishText(std::size_t n) {
  static const char* const kWords[] = {
      "the",     "of",     "and",     "to",      "a",      "in",      "that",   "is",     "was",
      "he",      "for",    "it",      "with",    "as",     "his",     "on",     "be",     "at",
      "by",      "had",    "not",     "are",     "but",    "from",    "or",     "have",   "an",
      "they",    "which",  "one",     "you",     "were",   "her",     "all",    "she",    "there",
      "would",   "their",  "we",      "him",     "been",   "has",     "when",   "who",    "will",
      "more",    "no",     "if",      "out",     "so",     "said",    "what",   "up",     "its",
      "about",   "into",   "than",    "them",    "can",    "only",    "other",  "new",    "some",
      "could",   "time",   "these",   "two",     "may",    "then",    "do",     "first",  "any",
      "my",      "now",    "such",    "like",    "our",    "over",    "man",    "me",     "even",
      "most",    "made",   "after",   "also",    "did",    "many",    "before", "must",   "through",
      "back",    "years",  "where",   "much",    "your",   "way",     "well",   "down",   "should",
      "because", "each",   "just",    "those",   "people", "how",     "too",    "little", "state",
      "good",    "very",   "make",    "world",   "still",  "own",     "see",    "men",    "work",
      "long",    "get",    "here",    "between", "both",   "life",    "being",  "under",  "never",
      "day",     "same",   "another", "know",    "while",  "last",    "might",  "us",     "great",
      "old",     "year",   "off",     "come",    "since",  "against", "go",     "came",   "right",
      "castle",  "dragon", "sword",   "knight",  "forest", "river",   "king",   "stone",  "tower",
  };
  constexpr std::uint32_t kCount = sizeof kWords / sizeof kWords[0];
  Rng rng(1);
  std::string text;
  bool capital = true;
  std::uint32_t inSentence = 0;
  while (text.size() < n) {
    // Skewed pick: the square of a uniform number favours the first words.
    const double u = static_cast<double>(rng.Below(1u << 20)) / double(1u << 20);
    std::string word = kWords[static_cast<std::uint32_t>(u * u * kCount)];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    text += word;
    ++inSentence;
    if (inSentence > 4 && rng.Below(9) == 0) {
      text += rng.Below(5) == 0 ? ".\n" : ". ";
      capital = true;
      inSentence = 0;
    } else if (rng.Below(12) == 0) {
      text += ", ";
    } else {
      text += ' ';
    }
  }
  return Cut(Bytes(text.begin(), text.end()), n);
}

// 6502-style code: subroutines made of common idioms (load/store pairs on a
// set of variables, calls into a table of routines, compare-and-branch loops,
// indexed copies), each ending in a return, with small data tables between.
Bytes MachineCode(std::size_t n) {
  Rng rng(2);
  std::array<std::uint16_t, 48> routines{};
  for (auto& r : routines) r = static_cast<std::uint16_t>(0x8000 + rng.Below(0x4000));
  std::array<std::uint8_t, 40> zeroPage{};
  for (auto& z : zeroPage) z = rng.Byte();
  std::array<std::uint16_t, 24> hardware{};
  for (auto& h : hardware) h = static_cast<std::uint16_t>(0x2100 + rng.Below(0x40));

  Bytes out;
  while (out.size() < n) {
    const std::uint32_t ops = 4 + rng.Below(40);
    for (std::uint32_t i = 0; i < ops; ++i) {
      switch (rng.Below(10)) {
        case 0:  // LDA #imm ; STA abs
          out.push_back(0xA9);
          out.push_back(static_cast<std::uint8_t>(rng.Below(4) == 0 ? rng.Byte() : rng.Below(16)));
          out.push_back(0x8D);
          Put16(out, hardware[rng.Below(hardware.size())]);
          break;
        case 1:  // LDA zp ; CLC ; ADC #imm ; STA zp
          out.push_back(0xA5);
          out.push_back(zeroPage[rng.Below(zeroPage.size())]);
          out.push_back(0x18);
          out.push_back(0x69);
          out.push_back(static_cast<std::uint8_t>(1 + rng.Below(8)));
          out.push_back(0x85);
          out.push_back(zeroPage[rng.Below(zeroPage.size())]);
          break;
        case 2:
        case 3:  // JSR routine
          out.push_back(0x20);
          Put16(out, routines[rng.Below(routines.size())]);
          break;
        case 4:  // LDX #imm ; loop: LDA abs,X ; STA abs,X ; DEX ; BPL loop
          out.push_back(0xA2);
          out.push_back(static_cast<std::uint8_t>(rng.Below(32)));
          out.push_back(0xBD);
          Put16(out, static_cast<unsigned>(0x9000 + rng.Below(0x1000)));
          out.push_back(0x9D);
          Put16(out, static_cast<unsigned>(0x0200 + rng.Below(0x200)));
          out.insert(out.end(), {0xCA, 0x10, 0xF7});
          break;
        case 5:  // LDA zp ; CMP #imm ; BNE rel
          out.push_back(0xA5);
          out.push_back(zeroPage[rng.Below(zeroPage.size())]);
          out.push_back(0xC9);
          out.push_back(static_cast<std::uint8_t>(rng.Below(64)));
          out.push_back(rng.Below(2) == 0 ? 0xD0 : 0xF0);
          out.push_back(static_cast<std::uint8_t>(2 + rng.Below(30)));
          break;
        case 6:  // INC zp / INX / INY
          if (rng.Below(2) == 0) {
            out.push_back(0xE6);
            out.push_back(zeroPage[rng.Below(zeroPage.size())]);
          } else {
            out.push_back(rng.Below(2) == 0 ? 0xE8 : 0xC8);
          }
          break;
        case 7:  // LDA (zp),Y ; STA abs
          out.push_back(0xB1);
          out.push_back(zeroPage[rng.Below(zeroPage.size())]);
          out.push_back(0x8D);
          Put16(out, hardware[rng.Below(hardware.size())]);
          break;
        case 8:  // PHA ; TXA ; PHA ... PLA ; TAX ; PLA
          out.insert(out.end(), {0x48, 0x8A, 0x48});
          out.push_back(0x20);
          Put16(out, routines[rng.Below(routines.size())]);
          out.insert(out.end(), {0x68, 0xAA, 0x68});
          break;
        default:  // JMP abs
          out.push_back(0x4C);
          Put16(out, routines[rng.Below(routines.size())]);
          break;
      }
    }
    out.push_back(0x60);      // RTS
    if (rng.Below(6) == 0) {  // a small table: pointers or ascending values
      const std::uint32_t len = 4 + rng.Below(24);
      const unsigned base = 0x8000 + rng.Below(0x4000);
      for (std::uint32_t i = 0; i < len; ++i) Put16(out, base + i * (2 + rng.Below(3)));
    }
  }
  return Cut(out, n);
}

// 8x8 tiles at 4 bits per pixel in the planar layout of old consoles: for
// each row, planes 0 and 1 (16 bytes per tile), then planes 2 and 3. The
// pixels come from a few procedural motifs (blank, solid, bricks, gradients,
// discs, sparse dots), some tiles are repeats or mirror images of earlier
// ones.
Bytes TileGraphics4bpp(std::size_t n) {
  Rng rng(3);
  Bytes out;
  std::vector<std::array<std::uint8_t, 64>> tiles;
  while (out.size() < n) {
    std::array<std::uint8_t, 64> px{};
    const std::uint32_t kind = rng.Below(8);
    const auto c0 = static_cast<std::uint8_t>(rng.Below(16));
    const auto c1 = static_cast<std::uint8_t>(rng.Below(16));
    if (!tiles.empty() && kind >= 6) {
      px = tiles[rng.Below(static_cast<std::uint32_t>(tiles.size()))];
      if (kind == 7) {
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 4; ++x)
            std::swap(px[static_cast<std::size_t>(y * 8 + x)],
                      px[static_cast<std::size_t>(y * 8 + 7 - x)]);
        }
      }
    } else {
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          std::uint8_t c = 0;
          switch (kind) {
            case 0:
              c = 0;
              break;
            case 1:
              c = c0;
              break;
            case 2:
              c = (y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0) ? c1 : c0;
              break;
            case 3:
              c = static_cast<std::uint8_t>((c0 + y / 2) & 15);
              break;
            case 4: {
              const int dx = 2 * x - 7;
              const int dy = 2 * y - 7;
              c = dx * dx + dy * dy < 40 ? c1 : (dx * dx + dy * dy < 56 ? c0 : 0);
              break;
            }
            default:
              c = rng.Below(10) == 0 ? c1 : 0;
              break;
          }
          px[static_cast<std::size_t>(y * 8 + x)] = c;
        }
      }
    }
    tiles.push_back(px);
    for (int planes = 0; planes < 4; planes += 2) {
      for (int y = 0; y < 8; ++y) {
        for (int plane = planes; plane < planes + 2; ++plane) {
          std::uint8_t b = 0;
          for (int x = 0; x < 8; ++x) {
            b = static_cast<std::uint8_t>(b << 1 |
                                          ((px[static_cast<std::size_t>(y * 8 + x)] >> plane) & 1));
          }
          out.push_back(b);
        }
      }
    }
  }
  return Cut(out, n);
}

// A scrolling level's tile map: 16-bit entries (10-bit tile number, palette,
// flip bits), 64 entries to a row. Sky with the odd cloud, platforms built
// from 2x2 blocks of consecutive tiles, and solid ground below.
Bytes TileMap(std::size_t n) {
  Rng rng(4);
  Bytes out;
  constexpr int kWidth = 64;
  std::array<int, kWidth> ground{};
  for (auto& g : ground) g = 24 + static_cast<int>(rng.Below(3));
  for (int row = 0; out.size() < n; ++row) {
    const int r = row % 32;
    if (r == 0) {
      for (auto& g : ground) g = 24 + static_cast<int>(rng.Below(3));
    }
    const int platformRow = 8 + static_cast<int>(rng.Below(12));
    for (int x = 0; x < kWidth; ++x) {
      unsigned tile = 0x001;  // sky
      unsigned attr = 1u << 10;
      if (r >= ground[static_cast<std::size_t>(x)]) {
        tile = r == ground[static_cast<std::size_t>(x)]
                   ? 0x040 + static_cast<unsigned>(x % 2)
                   : 0x050 + static_cast<unsigned>((x + r) % 4);
        attr = 2u << 10;
      } else if (r == platformRow && x % 16 < 6) {
        tile = 0x100 + static_cast<unsigned>(x % 2) + static_cast<unsigned>(rng.Below(2)) * 0x10;
        attr = 3u << 10;
      } else if (rng.Below(40) == 0) {
        tile = 0x020 + rng.Below(4);  // cloud
      }
      if (rng.Below(50) == 0) attr |= 0x4000;  // horizontal flip
      Put16(out, tile | attr);
    }
  }
  return Cut(out, n);
}

Bytes ShortPeriod(std::size_t n, std::size_t period) {
  Bytes unit = RandomBytes(period, static_cast<std::uint32_t>(period) + 100);
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = unit[i % period];
  return out;
}

// The same 3-byte prefix everywhere, each followed by a different random
// byte: every position has a great many candidates of length 3 and only a few
// longer ones, and the nearest among equals decides.
Bytes EqualPrefixes(std::size_t n) {
  Rng rng(5);
  Bytes out;
  while (out.size() < n) {
    out.insert(out.end(), {'X', 'Y', 'Z'});
    out.push_back(rng.Byte());
  }
  return Cut(out, n);
}

// A common prefix followed by ever longer pieces of one tail: the longest
// match lies far back behind many shorter ones, so a search that stops early
// or keeps the wrong candidate shows.
Bytes GrowingPrefixes(std::size_t n) {
  Bytes tail = RandomBytes(300, 6);
  Bytes out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    out.insert(out.end(), {'X', 'Y', 'Z'});
    const std::size_t len = (i * 37) % tail.size();
    out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(len));
    out.push_back(static_cast<std::uint8_t>(~tail[len]));
  }
  return Cut(out, n);
}

// The Fibonacci word: highly repetitive at every scale, a classic hard case
// for suffix sorting.
Bytes FibonacciWord(std::size_t n) {
  std::string a = "a";
  std::string b = "ab";
  while (b.size() < n) {
    std::string next = b + a;
    a = std::move(b);
    b = std::move(next);
  }
  return Cut(Bytes(b.begin(), b.end()), n);
}

// Random over two symbols: matches of about 16 bytes everywhere, with huge
// numbers of candidates of every shorter length.
Bytes BinaryRandom(std::size_t n) {
  Rng rng(7);
  Bytes out(n);
  for (auto& b : out) b = (rng.Next() >> 63) != 0 ? 'b' : 'a';
  return out;
}

// Made against the match finder's hash (see tests/models/colliding_keys.h):
// keys of one of its lengths, all in 256 entries of its head table.
Bytes CollidingKeys(std::size_t n, std::size_t level) {
  return test::CollidingKeys(n, level, 256, 20 + level);
}

std::vector<CorpusInput> Corpus() {
  const std::size_t n = kFullSize;
  std::vector<CorpusInput> corpus{
      {"zeros", "one repeated byte (00)", Zeros(n)},
      {"random", "random bytes, 65000 of them: the most whose stream still fits",
       RandomBytes(65000, 8)},
      {"random-full", "random bytes, 65535: refused, the stream would pass 65535 bytes",
       RandomBytes(n, 8)},
      {"text", "English-like text", EnglishText(n)},
      {"code", "6502-style machine code with small tables", MachineCode(n)},
      {"tiles", "4 bpp planar 8x8 tile graphics", TileGraphics4bpp(n)},
      {"tilemap", "16-bit tile map of a scrolling level", TileMap(n)},
      {"period2", "period 2 (abab...)", ShortPeriod(n, 2)},
      {"period7", "period 7", ShortPeriod(n, 7)},
      {"prefix3", "XYZ + one random byte, repeated: many equal 3-byte prefixes", EqualPrefixes(n)},
      {"ladder", "XYZ + ever longer pieces of one tail", GrowingPrefixes(n)},
      {"fibonacci", "Fibonacci word over a, b", FibonacciWord(n)},
      {"binary", "random over two symbols", BinaryRandom(n)},
  };
  for (std::size_t level = 0; level < TMatchFinder::kLevels; ++level) {
    const std::string k = std::to_string(TMatchFinder::kKeyLength[level]);
    corpus.push_back({"collide" + k,
                      k + "-byte keys that fall into few buckets of the match finder's hash",
                      CollidingKeys(n, level), true});
  }
  return corpus;
}

}  // namespace vokt::bench
