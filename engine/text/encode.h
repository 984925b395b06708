// Text to bytes: the shortest byte sequence the table allows for a string,
// found exactly by dynamic programming over the text.
//
// The text is read as characters and tokens: "<...>" (no "<" or ">" inside)
// is one token, which only an entry with that text (or one that takes it
// whole) encodes, and "<$XX>" is the byte XX itself. Any other character is
// covered by entries whose texts match there; entries may overlap ("th",
// "the", "e "), and the encoder weighs every way of covering the text.
//
// The bytes always read back as the text: the decoder takes the longest key
// at each byte, so a key is chosen only where the bytes after it do not make
// a longer key (and "<$XX>" only where no key starts with what follows).
//
// Ties: of equally short encodings, the encoder takes at each point the
// entry that covers the most text, then the one with the lower key bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/table.h"
#include "text/text_error.h"

namespace vokt::text {

// Encodes the strings of a script one after another, with one set of
// working buffers for all of them.
class StringEncoder {
 public:
  explicit StringEncoder(const Table& table) : table_(table) {}

  // Appends the bytes for `text`, which has no new lines, to `out`; where[i]
  // is the place of text[i] in its script. TextError at the first character
  // or token that no entry covers, naming it (and `out` as it was).
  // Returns true when the bytes are known to read back as the text wherever
  // they stand, whatever follows: the decoder's keys there do not depend on
  // the bytes after them, and the bytes hold one end token, their last. A
  // string placed so needs no read-back check; false says only that the
  // encoder does not know.
  bool Encode(std::string_view text, const std::vector<SourcePos>& where, Bytes& out);

 private:
  // The cheapest encoding found from a position of the text on, for one
  // tail it starts with.
  struct State {
    std::uint32_t tail = 0;  // the longest key tail the encoding from here starts with
    std::uint32_t key = 0;   // the first key it writes
    std::size_t cost = 0;    // bytes
    std::size_t to = 0;      // the text position after that key
    std::size_t next = 0;    // index of the state there
  };
  // Calls each(key, to) for every key that may stand at text position `at`.
  template <typename Each>
  void ForEachMove(std::string_view text, std::size_t at, Each each) const;
  [[noreturn]] void Refuse(std::string_view text, const std::vector<SourcePos>& where) const;
  // Marks inside_ for `text`.
  void FindTokens(std::string_view text);
  // The search for any table, one state per key tail at each position.
  void EncodeWithTails(std::string_view text, const std::vector<SourcePos>& where, Bytes& out);
  // The same search when every key is one byte (the common table): what
  // follows a key never matters, so a position has one state, and a plain
  // array of them serves.
  // Returns Encode's promise.
  bool EncodeOneByteKeys(std::string_view text, const std::vector<SourcePos>& where, Bytes& out);

  // The states of a text position: states_[first..last), the cheapest of
  // them (the first of equals) `cheapest`; none when first == last.
  struct Position {
    std::size_t first = 0, last = 0, cheapest = 0;
  };

  const Table& table_;
  std::vector<std::uint8_t> inside_;  // text[i] is in a token but does not start it
  std::vector<State> states_;
  std::vector<Position> at_;
  // EncodeOneByteKeys's cheapest encoding from each position, and its text
  // with eight zero bytes after it.
  std::vector<std::uint64_t> best_;
  std::vector<char> padded_;
  // Each key's byte for EncodeOneByteKeys, or kNoByte for one it must not
  // write; made on first use.
  static constexpr std::int16_t kNoByte = -1;
  std::vector<std::int16_t> key_byte_;
  std::array<bool, 256> end_byte_{};  // the byte is an end token's key
  // The entries EncodeOneByteKeys may write, by the first byte of their
  // text: candidates_[first_from_[b]..first_from_[b + 1]), each text's up to
  // eight bytes as one masked word. Used (by_first_) when every text fits
  // a word and no first byte has many; else the table's trie is walked.
  struct Candidate {
    std::uint64_t value = 0, mask = 0;
    std::uint64_t length = 0;
    std::uint64_t drop = 0;  // length << 8, less the key's byte
  };
  std::vector<Candidate> candidates_;
  std::array<std::uint32_t, 257> first_from_{};
  bool by_first_ = false;
  void IndexOneByteKeys();
};

// The bytes for `text`, as StringEncoder::Encode.
Bytes EncodeString(const Table& table, std::string_view text, const std::vector<SourcePos>& where);

// Where a "<...>" token starting at text[at] ends (one past its ">"), or 0
// when none starts there.
std::size_t TokenEnd(std::string_view text, std::size_t at);

}  // namespace vokt::text
