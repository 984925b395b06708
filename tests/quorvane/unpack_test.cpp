// quorvane unpack: the stream at an offset, into a file named as vokt names
// it, a file of one's own, or standard output; and the refusals.
#include "fixtures.h"

namespace quorvane::test {
namespace {

using Unpack = QuorvaneTest;

TEST_F(Unpack, WritesTheStreamAtTheOffset) {
  // The same text is expected from every case, since each one names the same stream and only the
  // offset's spelling, the image's name or the destination changes.
  const std::string script = SampleScript();
  // UTF-8 with two-byte and three-byte characters and a space, so the offset must go in before the
  // extension without harming the rest of the name.
  const std::string cafe = "caf\xC3\xA9 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin";
  // Offsets are hex with or without a prefix, and the default name carries the bare digits:
  // 00002000 and $2000 both give img.2000.bin. An image without an extension gets the offset at
  // its end.
  const struct {
    std::string image;
    std::vector<std::string> args;
    std::string output;  // empty: standard output
  } cases[] = {
      {"img.bin", {"img.bin", "2000"}, "img.2000.bin"},
      {"img.bin", {"img.bin", "$2000"}, "img.2000.bin"},
      {"img.bin", {"img.bin", "0x2000"}, "img.2000.bin"},
      {"img.bin", {"img.bin", "0X2000"}, "img.2000.bin"},
      {"img.bin", {"img.bin", "00002000"}, "img.2000.bin"},
      {"img", {"img", "2000"}, "img.2000"},
      {cafe, {cafe, "2000"}, "caf\xC3\xA9 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.2000.bin"},
      {"img.bin", {"img.bin", "2000", "-o", "script.txt"}, "script.txt"},
      {"img.bin", {"img.bin", "2000", "--output", "script.txt"}, "script.txt"},
      {"img.bin", {"img.bin", "2000", "-o", "-"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " -> " + c.output);
    PutSample(c.image);
    std::vector<std::string> args{"unpack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With "-o -" the bytes go to standard output alone; the image being the only entry shows that
    // no file was made as well.
    if (c.output.empty()) {
      EXPECT_EQ(r.out, script);
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{c.image});
    } else {
      EXPECT_EQ(ReadFile(At(c.output)), script);
      EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
      ::unlink(At(c.output).c_str());
    }
    ::unlink(At(c.image).c_str());
  }
}

TEST_F(Unpack, ReadsTheImageFromStandardInput) {
  const Ran r = Q({"unpack", "-", "0x2000"}, WithStdin(SampleImage()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, SampleScript());
}

TEST_F(Unpack, RefusesWhatIsNoCleanStreamAndKeepsExistingOutputs) {
  PutSample();
  // The image ends 100 bytes into the stream, so the offset is within the file but the stream
  // cannot be completed.
  WriteFile(At("cut.bin"), SampleImage().substr(0, kSampleOffset + 100));
  // This is the default output name for img.bin at 2000, so it sets up the existing-output case
  // and shows in all the others that nothing touched it.
  WriteFile(At("img.2000.bin"), "keep me");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"offset past the end", {"unpack", "img.bin", "6000"}, "past its end"},
      {"offset far past the end", {"unpack", "img.bin", "FFFFFFFF"}, "past its end"},
      {"no stream there", {"unpack", "img.bin", "10", "-o", "x.bin"}, "check the offset"},
      {"cut short", {"unpack", "cut.bin", "2000"}, "check the offset"},
      {"missing image", {"unpack", "none.bin", "2000"}, "\"none.bin\""},
      {"existing output", {"unpack", "img.bin", "2000"}, "-f"},
      {"folder as output", {"unpack", "img.bin", "2000", "-o", "."}, "\".\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran r = Q(c.args);
    EXPECT_TRUE(Refused(r, c.says));
    EXPECT_EQ(ReadFile(At("img.2000.bin")), "keep me");
    // The cases share one folder, so a partial output such as x.bin or img.6000.bin would fail its
    // own case and those after it.
    EXPECT_EQ(ListDir(dir.path()),
              (std::vector<std::string>{"cut.bin", "img.2000.bin", "img.bin"}));
  }
  // Runs last because it replaces the "keep me" content the loop compares against.
  const Ran forced = Q({"unpack", "img.bin", "2000", "-f"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFile(At("img.2000.bin")), SampleScript());
}

}  // namespace
}  // namespace quorvane::test
