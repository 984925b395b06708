// Bytes to strings: the decoder reads, at each byte, the longest key of the
// table that matches there; a byte no key covers is written "<$XX>". A
// string ends after its end token (or at the block's end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/pointers.h"
#include "text/table.h"

namespace vokt::text {

struct DecodedString {
  std::uint64_t offset = 0;  // in the block
  std::size_t length = 0;    // bytes, the end token included
  // The text, with a new line after each line break's text: the dump's
  // layout. Text() is the same without the new lines.
  std::string layout;
  std::string Text() const;
  // Whether Text() is `text`, without making it.
  bool HasText(std::string_view text) const;
};

// The string that starts at `offset` of the block.
DecodedString DecodeString(const Table& table, const Bytes& block, std::size_t offset);

// The length in bytes of the string that starts at `offset` of the block
// when it reads as `text` (DecodeString's Text() is `text`), else nothing.
// Builds no string: the encoder's read-back check of a whole script.
std::optional<std::size_t> StringReadsAs(const Table& table, const Bytes& block, std::size_t offset,
                                         std::string_view text);

// The block's strings: with a pointer table, the one each pointer locates,
// in pointer order; without, those that follow one another from the block's
// start to its end. TextError (line 0) when the pointer table does not lie
// inside the block or a pointer locates no byte of it.
std::vector<DecodedString> DecodeBlock(const Table& table, const Bytes& block,
                                       const std::optional<PointerTable>& pointers);

}  // namespace vokt::text
