// What the quorvane tests share: a folder per test, the shipped sample image,
// and the codec's own answers to compare the program's results with (never
// sizes written down by hand, so the tests hold whichever packer the smallest
// mode uses).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run.h"
#include "support/process.h"
#include "vokt/codec.hpp"

namespace quorvane::test {

using Bytes = std::vector<std::uint8_t>;
using vokt::test::Exists;
using vokt::test::ListDir;
using vokt::test::ReadFile;
using vokt::test::WriteFile;

inline constexpr std::size_t kSampleOffset = 0x2000;

Bytes ToBytes(const std::string& s);
std::string ToString(const Bytes& b);

// Whether the run was refused the way a script sees it: exit status 1,
// nothing on standard output, and `says` in the message.
::testing::AssertionResult Refused(const Ran& r, const std::string& says);

// The stream the codec packs for the bytes, in the mode.
std::string PackWith(const std::string& plain, vokt::PackMode mode);
// The bytes of a stream that decoding reads (its length, or one less).
std::size_t ReadLength(const std::string& stream);
// The bytes the stream at `offset` of `image` unpacks to, and its length.
struct Unpacked {
  std::string plain;
  std::size_t consumed = 0;
};
Unpacked UnpackAt(const std::string& image, std::size_t offset);

// The shipped sample image and the script stored in it.
std::string SampleImage();
std::string SampleScript();
// The script with a line changed so that its greedy stream still fits the
// room of the old one; and one that does not fit.
std::string FittingEdit();
std::string OverlongEdit();

// Bytes that do not compress (a greedy stream longer than themselves).
std::string Noise(std::size_t n, std::uint32_t seed);

RunSetup WithStdin(std::string bytes);
RunSetup WithFileSizeLimit(unsigned long long bytes);
RunSetup WithEnv(std::string name, std::string value);

class QuorvaneTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir / name; }
  // Runs in the test's folder; the program must never die of a signal.
  Ran Q(const std::vector<std::string>& args, RunSetup setup = {});
  // Writes the sample image as `name` in the folder.
  void PutSample(const std::string& name = "img.bin");

  vokt::test::TempDir dir;
};

}  // namespace quorvane::test
