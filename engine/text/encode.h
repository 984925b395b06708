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

#include <string_view>
#include <vector>

#include "text/table.h"
#include "text/text_error.h"

namespace vokt::text {

// The bytes for `text`, which has no new lines; where[i] is the place of
// text[i] in its script. TextError at the first character or token that no
// entry covers, naming it.
Bytes EncodeString(const Table& table, std::string_view text, const std::vector<SourcePos>& where);

// Where a "<...>" token starting at text[at] ends (one past its ">"), or 0
// when none starts there.
std::size_t TokenEnd(std::string_view text, std::size_t at);

}  // namespace vokt::text
