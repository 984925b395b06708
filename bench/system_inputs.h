// Real inputs for the benchmark, read from the system it runs on: licence
// texts, a program, a PNG image, an uncompressed image, and random bytes
// beside them. Files that the system does not have are left out, so the set
// depends on the machine; the table says which files were read.
#pragma once

#include <string>
#include <vector>

#include "corpus.h"

namespace vokt::bench {

struct SystemInput {
  std::string Name;    // text, code, png, image, random
  std::string Source;  // where the bytes come from, for the table's legend
  Bytes Data;          // kSystemInputBytes bytes
};

// How many bytes each kind gives: the inputs of one size are cut from them.
inline constexpr std::size_t kSystemInputBytes = 65536;

// The kinds found, in a fixed order.
std::vector<SystemInput> SystemInputs();

}  // namespace vokt::bench
