// The streams whose every byte is known: the worked examples of the format
// and the edge cases that once went wrong or easily could. One table, read by
// the decoder and encoder tests, by the model tests, by the whole-program
// tests, and by the known_streams tool, which writes the fuzzers' seeds and
// the Windows script's fixtures from it; so a stream is typed once.
//
// Each entry gives the source bytes a decoder is handed (`packed`), what
// decoding them must give, and, where the stream is what the greedy packer
// writes, the plain bytes it packs (`plain`). Bytes are hex text, as
// support/bytes.h reads it; in `decoded` a ".." stands for a destination
// byte the decoder must leave as it was.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codec/ucompressor.h"
#include "support/bytes.h"

namespace vokt::test {

struct KnownStream {
  // A file-name-safe handle: the seed files carry it as their name.
  const char* name;
  const char* what;
  // The bytes Compress packs to exactly `packed`, or nullptr when no packer
  // writes this stream.
  const char* plain;
  const char* packed;
  // The first Decompress-count bytes of the destination afterwards; nullptr
  // when decoding fails.
  const char* decoded;
  // What PackedSize counts (and Decompress consumes) when decoding succeeds.
  std::uint16_t packedSize;
  TCodecStatus status;
};

inline constexpr KnownStream kKnownStreams[] = {
    {"worked_example", "worked example ABCDABCDXYXYXYABCD",
     "41 42 43 44 41 42 43 44 58 59 58 59 58 59 41 42 43 44",
     "00 12 00 08 41 42 43 44 58 59 08 23 06 86",
     "41 42 43 44 41 42 43 44 58 59 58 59 58 59 41 42 43 44", 14, TCodecStatus::Ok},
    {"longest_then_nearest", "abcabcXabcabcabc: the longest match wins, then the nearest",
     "61 62 63 61 62 63 58 61 62 63 61 62 63 61 62 63", "00 10 00 06 61 62 63 58 65 01 D6",
     "61 62 63 61 62 63 58 61 62 63 61 62 63 61 62 63", 11, TCodecStatus::Ok},
    {"one_byte", "one byte", "41", "00 01 00 03 41 80", "41", 6, TCodecStatus::Ok},
    {"two_bytes", "two bytes", "41 42", "00 02 00 04 41 42 20", "41 42", 7, TCodecStatus::Ok},
    {"three_bytes", "three bytes", "41 42 43", "00 03 00 05 41 42 43 60", "41 42 43", 8,
     TCodecStatus::Ok},
    {"three_equal", "three equal bytes: a match may not end past the input", "61 61 61",
     "00 03 00 05 61 61 61 60", "61 61 61", 8, TCodecStatus::Ok},
    {"four_equal", "four equal bytes: an overlapping match", "61 61 61 61", "00 04 00 03 61 B0",
     "61 61 61 61", 6, TCodecStatus::Ok},
    {"ten_equal", "ten equal bytes fill exactly one bit-stream byte",
     "61 61 61 61 61 61 61 61 61 61", "00 0A 00 03 61 97", "61 61 61 61 61 61 61 61 61 61", 6,
     TCodecStatus::Ok},
    {"two_byte_repeat", "abxab: a 2-byte repeat is never a match", "61 62 78 61 62",
     "00 05 00 07 61 62 78 61 62 18", "61 62 78 61 62", 10, TCodecStatus::Ok},
    {"final_80", "ABBAAABBBBABBABABBBABBBA: the trailing 1 bit starts a byte that is never fetched",
     "41 42 42 41 41 41 42 42 42 42 41 42 42 41 42 41 42 42 42 41 42 42 42 41",
     "00 18 00 07 41 42 42 41 41 18 C7 83 53 7B 80",
     "41 42 42 41 41 41 42 42 42 42 41 42 42 41 42 41 42 42 42 41 42 42 42 41", 14,
     TCodecStatus::Ok},
    {"count_stop", "count-code stop: a 0 bit ends the code once the run fills the output", nullptr,
     "00 03 00 05 58 59 5A 40", "58 59 5A", 8, TCodecStatus::Ok},
    {"one_left", "one byte left: any bit is a complete count code", nullptr, "00 01 00 03 51 00",
     "51", 6, TCodecStatus::Ok},
    {"match_past_size", "a match that passes the unpacked size is copied whole", nullptr,
     "00 05 00 04 41 42 23", "41 42 41 42 41 42 41", 7, TCodecStatus::Ok},
    {"repeat_one", "one byte repeated by an overlapping match", nullptr, "00 09 00 03 41 92",
     "41 41 41 41 41 41 41 41 41", 6, TCodecStatus::Ok},
    {"trailing_bits", "trailing bits after the last match are never read", nullptr,
     "00 05 00 04 41 42 27 C0", "41 42 41 42 41", 7, TCodecStatus::Ok},
    {"empty_size",
     "unpacked size 0: the byte at offset 4 is both the bit-stream byte and the literal, and the "
     "stream takes one byte past it",
     nullptr, "00 00 00 02 80 00", "80", 6, TCodecStatus::Ok},
    {"no_literal_area", "literal-area length 2: the first literal is the bit-stream byte itself",
     nullptr, "00 01 00 02 80", "80", 6, TCodecStatus::Ok},
    {"match_at_length", "a match from the output length copies what the destination holds", nullptr,
     "00 06 00 04 41 42 31", "41 42 .. .. .. ..", 7, TCodecStatus::Ok},
    {"output_wraps",
     "the output position wraps past 65535 and decoding goes on, to end at 63492 bytes where the "
     "header says 41776; the literals are bit-stream bytes, counted twice by PackedSize",
     nullptr, "A3 30 00 02 6E 55 55 55 45 45 45 55 55 55", "55*63492", 17, TCodecStatus::Ok},
    {"cut_short", "the worked example without its last two bytes", nullptr,
     "00 12 00 08 41 42 43 44 58 59 08 23", nullptr, 0, TCodecStatus::CutShort},
    {"header_only", "a header and nothing after it", nullptr, "00 12 00 08", nullptr, 0,
     TCodecStatus::CutShort},
};

inline const KnownStream& Known(std::string_view name) {
  for (const KnownStream& s : kKnownStreams) {
    if (name == s.name) return s;
  }
  throw std::out_of_range("no known stream named " + std::string(name));
}

// What `decoded` says the destination holds, for one that started out
// holding `fill` everywhere.
inline Bytes DecodedWith(const KnownStream& s, std::uint8_t fill) {
  std::string text = s.decoded;
  for (std::size_t at = text.find(".."); at != std::string::npos; at = text.find("..", at)) {
    static const char* digits = "0123456789ABCDEF";
    text[at] = digits[fill >> 4];
    text[at + 1] = digits[fill & 15];
  }
  return Hex(text);
}

}  // namespace vokt::test
