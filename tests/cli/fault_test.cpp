// The program when the file system, the user's rights or the bytes work
// against it: every run ends with a clear report and the right exit status,
// and no file is lost, half-written or left behind.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "support/folder_test.h"
#include "support/known_streams.h"
#include "support/process.h"

namespace vokt::test {
namespace {

// Four digits are the least, not the most: 26 gives "001A" and 65536 gives "10000". The buffer has
// ample room for the eight digits of a full 32-bit value.
std::string Hex4(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Text-like bytes that pack well but not to nothing.
Bytes Structured(std::size_t n, std::uint32_t seed) {
  const Bytes words = RandomBytes(64, seed, 26);
  Bytes out;
  Rng rng(seed);
  while (out.size() < n) {
    // The start is below 56 and the length is 3 to 8, so the furthest copy ends at 55 + 8 = 63,
    // inside the 64-byte pool. Change the pool size and these bounds together.
    const std::size_t at = rng.Below(56);
    out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(at),
               words.begin() + static_cast<std::ptrdiff_t>(at + 3 + rng.Below(6)));
    out.push_back(' ');
  }
  // The last word and its space may run past n, so the surplus is cut off.
  out.resize(n);
  return out;
}

// Looks for the marker anywhere in a name, since the program's temporary files carry it next to
// other text.
bool HasTempFile(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    if (name.find(".vokt-") != std::string::npos) return true;
  }
  return false;
}

class Fault : public FolderTest {
 protected:
  const std::string kStream = Str(Hex(Known("worked_example").packed));
};

// The two jobs and the output name each gives for its input.
struct Job {
  const char* what;
  std::vector<std::string> args;
  // Left empty by tests that expect no output at all.
  std::string output;
};

// Root may read a file whatever its mode, so the program has to run as a user without those
// rights, and the test is skipped where that cannot be arranged.
TEST_F(Fault, UnreadableInputIsReportedAndMakesNothing) {
  const std::optional<RunOptions> user = WithoutRoot(dir.path());
  if (!user) GTEST_SKIP() << "cannot run without root's rights here";
  WriteFile(At("in.bin"), kStream);
  ASSERT_EQ(::chmod(At("in.bin").c_str(), 0600), 0);
  // Mode 0600 shuts out another user, which is enough when the test is root and the program is
  // not. Otherwise both are the same user, who owns the file, so the owner's rights must go too.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(At("in.bin").c_str(), 0), 0);
  }
  for (const Job& job : {Job{"pack", {"in.bin"}, ""}, Job{"unpack", {"in.bin", "0"}, ""}}) {
    SCOPED_TRACE(job.what);
    const RunResult r = Run(job.args, *user);
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"in.bin\".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in.bin"});
  }
}

TEST_F(Fault, OutputNamesThatCannotBeWrittenKeepWhatIsThere) {
  WriteFile(At("in.bin"), kStream);
  ASSERT_EQ(::mkdir(At("gone").c_str(), 0755), 0);
  ASSERT_EQ(::rmdir(At("gone").c_str()), 0);
  const struct {
    const char* what;
    std::string output;  // of the pack job; the unpack job's is in.0000.bin
    // A plain function pointer, so the lambdas below cannot capture anything and get the path as
    // an argument.
    void (*make)(const std::string& path);
  } cases[] = {
      // Read-only means no write bit at all, whoever runs the program.
      {"read-only file", "in.cmp.bin",
       [](const std::string& p) {
         WriteFile(p, "keep me");
         ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
       }},
      // The output is written through a link; a link into a folder that does
      // not exist cannot be written through.
      {"link into a missing folder", "in.cmp.bin",
       [](const std::string& p) { ASSERT_EQ(::symlink("gone/out.bin", p.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    for (const Job& job :
         {Job{"pack", {"in.bin"}, "in.cmp.bin"}, Job{"unpack", {"in.bin", "0"}, "in.0000.bin"}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + job.what);
      c.make(At(job.output));
      struct stat before {};
      // lstat looks at the link itself; stat would follow it to a target that does not exist and
      // fail.
      ASSERT_EQ(::lstat(At(job.output).c_str(), &before), 0);
      const RunResult r = Run(job.args);
      EXPECT_EQ(ReportMessage(r.out), "Unable to open file " + Quoted(job.output) + ".");
      EXPECT_EQ(r.status, 1);
      struct stat after {};
      ASSERT_EQ(::lstat(At(job.output).c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      // The same inode shows that the file or link was left in place, not replaced by a new one
      // with the same name and content.
      EXPECT_EQ(after.st_ino, before.st_ino);
      // The link case has no content to read, as its target is missing.
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(ReadFile(At(job.output)), "keep me");
      }
      EXPECT_FALSE(Exists(At("gone")));
      std::vector<std::string> names{"in.bin", job.output};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(ListDir(dir.path()), names);
      ::chmod(At(job.output).c_str(), 0644);
      ::unlink(At(job.output).c_str());
    }
  }
}

// A relative target is resolved from the link's own folder, so the output belongs in "real".
// Replacing the link with a regular file would give the right bytes under the name but break the
// link.
TEST_F(Fault, DanglingLinkGetsTheFileWhereItPoints) {
  WriteFile(At("in.bin"), kStream);
  ASSERT_EQ(::mkdir(At("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real/out.bin", At("in.0000.bin").c_str()), 0);
  const RunResult r = Run({"in.bin", "0"});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(::lstat(At("in.0000.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadFile(At("real/out.bin")), Str(Hex(Known("worked_example").plain)));
  EXPECT_FALSE(HasTempFile(dir.path()));
  // A temporary file could be left beside the link or beside its target, so both folders are
  // searched.
  EXPECT_FALSE(HasTempFile(At("real")));
}

TEST_F(Fault, FolderWithoutWriteRightRefusesTheOutput) {
  ASSERT_EQ(::mkdir(At("ro").c_str(), 0755), 0);
  WriteFile(At("ro/in.bin"), kStream);
  // The input has to be written first, because after this the folder takes no new names. It can
  // still be listed and entered, so the input opens and only the output fails.
  ASSERT_EQ(::chmod(At("ro").c_str(), 0555), 0);
  const std::optional<RunOptions> user = WithoutRoot(dir.path());
  if (!user) GTEST_SKIP() << "cannot run without root's rights here";
  for (const Job& job : {Job{"pack", {"ro/in.bin"}, "ro/in.cmp.bin"},
                         Job{"unpack", {"ro/in.bin", "0"}, "ro/in.0000.bin"}}) {
    SCOPED_TRACE(job.what);
    const RunResult r = Run(job.args, *user);
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file " + Quoted(job.output) + ".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(At("ro")), std::vector<std::string>{"in.bin"});
  }
}

// The outputs open without trouble here and fail later, so the report must say "write" and not
// "open". The old content must survive although writing had already begun.
TEST_F(Fault, WriteThatFailsPartWayKeepsTheOldOutput) {
  if (ThroughLauncher()) GTEST_SKIP() << "a launcher's start-up writes files of its own";
  // RLIMIT_FSIZE makes the disk look full after `limit` bytes of a file.
  const Bytes plain = Structured(30000, 7);
  const Bytes packed = Pack(plain);
  // The packed stream must be longer than the 1024-byte limit of the pack case, or that write
  // would succeed. The unpacked 30000 bytes are well over 4096.
  ASSERT_GT(packed.size(), 2048u);
  WriteFile(At("p.bin"), Str(plain));
  WriteFile(At("s.bin"), Str(packed));
  const std::string old(100, 'o');
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    unsigned long long limit;
  } cases[] = {
      {"pack", {"p.bin"}, "p.cmp.bin", 1024},
      {"unpack", {"s.bin", "0"}, "s.0000.bin", 4096},
      {"unpack, nothing fits", {"s.bin", "0"}, "s.0000.bin", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At(c.output), old);
    RunOptions o;
    // Going over this limit raises SIGXFSZ, which by default ends a process, so the expected exit
    // status of 1 also shows that the program turns it into an ordinary write error.
    o.fileSizeLimit = c.limit;
    const RunResult r = Run(c.args, o);
    EXPECT_EQ(ReportMessage(r.out), "Unable to write file " + Quoted(c.output) + ".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(At(c.output)), old);
    std::vector<std::string> names{c.output, "p.bin", "s.bin"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(dir.path()), names);
    ::unlink(At(c.output).c_str());
  }
}

// What one run at `offset` of `bytes` must print and leave: the codec decides
// whether the bytes there are a stream; the program must say the same.
void CheckGarbageRun(const std::string& dir, const std::string& name, const std::string& bytes,
                     std::size_t offset) {
  const std::string hex = Hex4(static_cast<std::uint32_t>(offset));
  SCOPED_TRACE(name + " at 0x" + hex);
  // The name must contain a dot, and the tag goes before the last one.
  const std::size_t dot = name.rfind('.');
  const std::string output = name.substr(0, dot) + "." + hex + name.substr(dot);

  // The offset must be less than the size, or the subtraction would wrap. At most 4 MiB are handed
  // to the codec.
  const std::size_t avail = std::min<std::size_t>(bytes.size() - offset, 4u << 20);
  const Bytes src(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + avail));
  TCompressor codec;
  const std::uint16_t consumed = codec.PackedSize(src.data(), src.size());
  Bytes dst(TCompressor::kMinDecodeBuffer, 0);
  // Status() is read after this call, so the verdict used below is that of the decoding.
  const std::uint16_t count = codec.Decompress(src.data(), src.size(), dst.data(), dst.size());

  RunOptions o;
  o.cwd = dir;
  o.timeoutSeconds = 60;
  const RunResult r = RunVokt({name, hex}, o);
  // A run that takes longer than the 60 seconds allowed counts as a failure here, before any
  // output is compared.
  ASSERT_EQ(r.signal, 0) << "crashed or hung";
  const std::string notice = "Decompressing " + Quoted(name) + " from 0x" + hex + "...\r\n";
  ASSERT_EQ(r.out.substr(0, notice.size()), notice);
  const std::string where = Quoted(name) + " at 0x" + hex;
  switch (codec.Status()) {
    case TCodecStatus::Ok:
      ASSERT_EQ(r.out, notice + "Decompressed file was save as: " + Quoted(output) + ";\r\n" +
                           "Compressed size: " + std::to_string(consumed) + " bytes;\r\n" +
                           "Decompressed size: " + std::to_string(count) + " bytes.\r\n");
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(ReadFile(dir + "/" + output), std::string(dst.begin(), dst.begin() + count));
      // The output is removed so that the check at the end, and the next run, find only the input
      // in the folder.
      ASSERT_EQ(::unlink((dir + "/" + output).c_str()), 0);
      break;
    case TCodecStatus::CutShort:
      ASSERT_EQ(ReportMessage(r.out),
                "Packed stream in " + where + " is cut short by the end of the file.");
      ASSERT_EQ(r.status, 1);
      break;
    case TCodecStatus::Endless:
      ASSERT_EQ(ReportMessage(r.out),
                "No packed stream in " + where + ": decoding never reaches its end.");
      ASSERT_EQ(r.status, 1);
      break;
    default:
      FAIL() << "unexpected codec status " << static_cast<int>(codec.Status());
  }
  ASSERT_EQ(ListDir(dir), std::vector<std::string>{name});
}

TEST_F(Fault, GarbageAtEveryOffsetOfATextFile) {
  if (ThroughLauncher())
    GTEST_SKIP() << "hundreds of runs: left to the native and sanitizer builds";
  std::string text;
  for (int line = 0; text.size() < 700; ++line) {
    text += "Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.\n";
  }
  WriteFile(At("notes.txt"), text);
  // Ends at the last byte, where a single byte is left to decode.
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    CheckGarbageRun(dir.path(), "notes.txt", text, offset);
    // A failed ASSERT in the helper only returns from the helper, so the loop has to stop itself
    // or report the same fault hundreds of times.
    if (HasFatalFailure()) return;
  }
}

TEST_F(Fault, GarbageAtOffsetsOfTheProgramItself) {
  if (ThroughLauncher())
    GTEST_SKIP() << "hundreds of runs: left to the native and sanitizer builds";
  // The program's own bytes: headers, code, tables, strings, zero padding.
  const std::string image = ReadFile(VoktPath());
  // Makes sure that the 512 header offsets and the 16 at the end lie inside the file.
  ASSERT_GT(image.size(), 4096u);
  WriteFile(At("vokt.bin"), image);
  std::vector<std::size_t> offsets;
  for (std::size_t o = 0; o < 512; ++o) offsets.push_back(o);  // the headers
  const Bytes pick = RandomBytes(256, 11);
  // Each four random bytes form one 32-bit number, so 256 bytes give 64 offsets. The bytes are
  // widened before shifting, because a byte of 80 or more shifted left by 24 would overflow an
  // int.
  for (std::size_t i = 0; i + 3 < pick.size(); i += 4) {
    const std::size_t r = (std::size_t{pick[i]} << 24 | std::size_t{pick[i + 1]} << 16 |
                           std::size_t{pick[i + 2]} << 8 | pick[i + 3]);
    offsets.push_back(r % image.size());
  }
  // From 16 bytes before the end down to the last byte, where the input soon runs out.
  for (std::size_t back = 1; back <= 16; ++back) offsets.push_back(image.size() - back);
  for (const std::size_t offset : offsets) {
    CheckGarbageRun(dir.path(), "vokt.bin", image, offset);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vokt::test
