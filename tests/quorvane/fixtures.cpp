/*
 * Supplies the tests with a sample image, scripts derived from it, packed streams, noise and
 * set-ups for running the program. Text and images travel as strings while the codec works on
 * Bytes, so the helpers convert on the way in and out. The edits start from the script unpacked
 * out of the sample image, which is read anew on each call. Tests then run the program through Q,
 * inside their own folder.
 */
#include "fixtures.h"

#include <stdexcept>

namespace quorvane::test {

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

::testing::AssertionResult Refused(const Ran& r, const std::string& says) {
  if (r.status != 1) {
    return ::testing::AssertionFailure() << "exit status " << r.status << ", message: " << r.err;
  }
  if (!r.out.empty()) return ::testing::AssertionFailure() << "printed: " << r.out;
  if (r.err.find(says) == std::string::npos) {
    return ::testing::AssertionFailure() << "no \"" << says << "\" in the message: " << r.err;
  }
  return ::testing::AssertionSuccess();
}
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string PackWith(const std::string& plain, vokt::PackMode mode) {
  Bytes out(vokt::PackBound(plain.size()));
  const Bytes in = ToBytes(plain);
  const vokt::Result r = vokt::Pack(in.data(), in.size(), out.data(), out.size(), mode);
  if (!r.ok()) throw std::runtime_error("the codec cannot pack the fixture");
  out.resize(r.written);
  return ToString(out);
}

std::size_t ReadLength(const std::string& stream) {
  const Bytes s = ToBytes(stream);
  return vokt::PackedSize(s.data(), s.size()).consumed;
}

Unpacked UnpackAt(const std::string& image, std::size_t offset) {
  const Bytes at(image.begin() + static_cast<std::ptrdiff_t>(offset), image.end());
  // The unpacked size is not known beforehand, so the buffer takes the largest and is trimmed
  // afterwards. A failed unpack returns an empty result, and offset must not pass the end of the
  // image.
  Bytes out(vokt::kMaxUnpackedSize);
  const vokt::Result r = vokt::Unpack(at.data(), at.size(), out.data(), out.size());
  if (!r.ok()) return {};
  out.resize(r.written);
  return {ToString(out), r.consumed};
}

std::string SampleImage() { return ReadFile(std::string(VOKT_SAMPLES_DIR) + "/marrowfen.bin"); }
std::string SampleScript() { return UnpackAt(SampleImage(), kSampleOffset).plain; }

namespace {
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Stepping over the inserted text keeps the loop finite when it contains the searched text, as
  // "brass token" does in OverlongEdit.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}
}  // namespace

std::string FittingEdit() {
  const std::string script = SampleScript();
  const std::size_t room = UnpackAt(SampleImage(), kSampleOffset).consumed;
  // A translator's small change; the first that fits is the fixture.
  for (const char* to : {"lamps", "light", "fire", "oil"}) {
    const std::string edited = Replace(script, "lanterns", to);
    // Room is the packed length of the original stream, so the edit is packed and measured the
    // same way.
    if (ReadLength(PackWith(edited, vokt::PackMode::Greedy)) <= room) return edited;
  }
  throw std::runtime_error("no fitting edit of the sample script");
}

std::string OverlongEdit() {
  return Replace(SampleScript(), "brass token", "brass token from the chapel of the drowned saint");
}

std::string Noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  // Equal seeds give equal bytes. Adding 1 lets seed 0 start from 1; a state of zero would stay
  // zero.
  std::uint32_t x = seed * 2654435761u + 1u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

RunSetup WithStdin(std::string bytes) {
  RunSetup s;
  s.stdinBytes = std::move(bytes);
  return s;
}

RunSetup WithFileSizeLimit(unsigned long long bytes) {
  RunSetup s;
  s.fileSizeLimit = bytes;
  return s;
}

RunSetup WithEnv(std::string name, std::string value) {
  RunSetup s;
  s.env.emplace_back(std::move(name), std::move(value));
  return s;
}

Ran QuorvaneTest::Q(const std::vector<std::string>& args, RunSetup setup) {
  // The value "." counts as not set, so a folder chosen by the test is kept.
  if (setup.cwd == ".") setup.cwd = dir.path();
  Ran r = RunQuorvane(args, setup);
  EXPECT_EQ(r.signal, 0) << "quorvane died of a signal";
  return r;
}

void QuorvaneTest::PutSample(const std::string& name) { WriteFile(At(name), SampleImage()); }

}  // namespace quorvane::test
