// The platform layer on the system it was built for: exclusive opens, the
// claim / write / commit cycle of output files, sizes and positions past
// 4 GiB, and names beyond ASCII. The same cases run on POSIX and on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vokt::platform {
namespace {

namespace fs = std::filesystem;

// Going through std::u8string makes the path library read the bytes as UTF-8. A path built
// straight from a narrow string would be read in the active code page on Windows, and the
// non-ASCII names would turn into other characters.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The inverse of PathOf: a name taken from the file system comes back as UTF-8 bytes, so it can be
// compared with the literals in the tests.
std::string Utf8Of(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// "ゲーム.bin" and "café.bin", spelt out so the bytes do not depend on how
// the source file is read.
const std::string kJapanese = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin";
// A hex escape runs on for as long as hex digits follow, so it is the dot after \xA9 that ends it.
// A letter from a to f in that place would be swallowed into the escape.
const std::string kAccented = "caf\xC3\xA9.bin";

// A failed ASSERT in a void helper returns from the helper only; the test is marked as failed, but
// its body carries on.
void MakeReadOnly(const std::string& name) {
#ifdef _WIN32
  const std::wstring wide = PathOf(name).wstring();
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
  // The flag is added to the attributes just read, so the others the file had are kept.
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), attrs | FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
#endif
}

// A file that cannot be queried counts as not read-only, so a missing file fails an EXPECT_TRUE on
// this result. On POSIX the write bits of owner, group and others must all be clear.
bool IsReadOnly(const std::string& name) {
#ifdef _WIN32
  const DWORD attrs = ::GetFileAttributesW(PathOf(name).wstring().c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
#endif
}

// Writes the bytes at a position of a new file and leaves the room in front
// of them unallocated where the file system allows it.
void PutAt(const std::string& name, std::uint64_t position, const std::string& bytes) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileW(PathOf(name).wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The sparse request may fail on file systems without that feature, and its result is ignored
  // because only disk space depends on it. The write below then sets n anew.
  DWORD n = 0;
  ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(position);
  // The steps stop at the first failure, and the outcome is kept in a variable so that the handle
  // is closed before the assertion can leave the function.
  const bool ok = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
                  n == bytes.size();
  ::CloseHandle(h);
  ASSERT_TRUE(ok);
#else
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  // Writing beyond the end extends the file, and the gap in front reads as zeros.
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(position));
  ::close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
#endif
}

// What tells one file from another under the same name: the inode, or the
// Windows file index.
std::uint64_t FileIdentity(const std::string& name) {
#ifdef _WIN32
  // Asking for no access rights is enough to query the file's information, and sharing all three
  // modes keeps this open from getting in the way of others.
  const HANDLE h = ::CreateFileW(PathOf(name).wstring().c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Zero stands for failure here and in the POSIX branch, so a caller comparing two identities has
  // to rule it out first.
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  // The high half is widened to 64 bits before the shift, or its bits would be lost. Halves 1 and
  // 2 give 0x100000002.
  return ok ? (std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) : 0;
#else
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
#endif
}

// Googletest builds a new fixture object for each test, so each one starts in an empty folder of
// its own and Names() sees only what that test made.
class Platform : public ::testing::Test {
 protected:
  // create_directory returns false when the folder is already there, and the loop then tries the
  // next serial number. Other errors throw, so a missing temporary directory ends the loop instead
  // of spinning in it.
  Platform() {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      FFolder = fs::temp_directory_path() /
                ("vokt-platform-" + std::to_string(stamp) + "-" + std::to_string(serial++));
      if (fs::create_directory(FFolder)) break;
    }
  }
  ~Platform() override {
    std::error_code ec;
    // Windows refuses to delete a read-only file, so write permission is given back before
    // remove_all. If the folder cannot be listed, the error goes to ec and the loop runs zero
    // times.
    for (const auto& e : fs::recursive_directory_iterator(FFolder, ec)) {
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(FFolder, ec);
  }

  // Gives the full UTF-8 path that the platform calls take. Put and Contents apply it themselves,
  // so they are passed the bare name.
  std::string At(const std::string& name) const { return Utf8Of(FFolder / PathOf(name)); }

  // An existing file is cut to nothing first, so the old contents leave no tail. Binary mode keeps
  // line ends as given.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(At(name)), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << name;
  }
  // An unreadable file yields a message naming it, so a failed comparison does not look like an
  // empty file. An empty file yields an empty string.
  std::string Contents(const std::string& name) const {
    std::ifstream in(PathOf(At(name)), std::ios::binary);
    if (!in) return "<cannot read " + name + ">";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the folder, as the file system spells them, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FFolder))
      names.push_back(Utf8Of(e.path().filename()));
    // Directory iteration has no fixed order, so comparisons need the sort. Strings compare as
    // unsigned bytes, which puts kAccented (first byte 0x63) before kJapanese (0xE3).
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path FFolder;
};

TEST_F(Platform, ExistenceAndSizeByName) {
  Put("three.bin", "abc");
  Put("empty.bin", "");
  fs::create_directory(PathOf(At("folder")));
  // The sizes tell an empty file, 0, from a name that is no file, -1. A folder belongs to the
  // second group although it exists.
  const struct {
    std::string name;
    bool exists;
    std::int64_t size;
  } cases[] = {
      {At("three.bin"), true, 3},
      {At("empty.bin"), true, 0},
      {At("folder"), false, -1},
      {At("missing.bin"), false, -1},
      {At("folder/missing.bin"), false, -1},
      {"", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsExistingFile(c.name), c.exists);
    EXPECT_EQ(FileSizeByName(c.name), c.size);
  }
}

TEST_F(Platform, AnOpenInputHoldsTheFileAgainstEveryOtherOpen) {
  Put("in.bin", "abc");
  TInputFile first;
  ASSERT_TRUE(first.Open(At("in.bin")));
  TInputFile second;
  EXPECT_FALSE(second.Open(At("in.bin")));
  TOutputFile out;
  EXPECT_FALSE(out.Open(At("in.bin")));
  first.Close();
  // The same object that was refused above is used again: a failed Open must leave it fit for
  // another try.
  ASSERT_TRUE(second.Open(At("in.bin")));
  char buffer[8] = {};
  EXPECT_EQ(second.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(Platform, InputsThatAreNoFileAreRefused) {
  fs::create_directory(PathOf(At("folder")));
  // The empty name is written as std::string() because a braced list in a range-for needs elements
  // of one type.
  for (const std::string& name : {At("folder"), At("missing.bin"), std::string()}) {
    SCOPED_TRACE(name);
    TInputFile in;
    EXPECT_FALSE(in.Open(name));
  }
}

TEST_F(Platform, SizesAndPositionsPastFourGigabytesAreExact) {
  // The position is 5368709123, or 0x140000003. Cut to 32 bits, the length at + 8 would come out
  // as 0x4000000B, so a truncation anywhere in these calls shows up as a wrong number or wrong
  // bytes.
  const std::uint64_t at = (5ull << 30) + 3;  // its low 32 bits are 0x40000003
  PutAt(At("disc.iso"), at, "PAYLOAD!");
  EXPECT_EQ(FileSizeByName(At("disc.iso")), static_cast<std::int64_t>(at + 8));

  TInputFile in;
  ASSERT_TRUE(in.Open(At("disc.iso")));
  EXPECT_EQ(in.Length(), static_cast<std::int64_t>(at + 8));
  ASSERT_TRUE(in.SetPosition(at));
  char buffer[100] = {};
  // The read asks for 100 bytes where 8 are left, and a short count is the expected answer.
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "PAYLOAD!");
  // The end itself is a valid position, and reading there returns 0, not an error.
  ASSERT_TRUE(in.SetPosition(at + 8));
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);
}

TEST_F(Platform, ANewOutputAppearsWholeOnCommit) {
  TOutputFile out;
  ASSERT_TRUE(out.Open(At("out.bin")));
  ASSERT_TRUE(out.Write("new ", 4));
  ASSERT_TRUE(out.Write("bytes", 5));
  // After two successful writes the final name must still be free: nobody may see a half-written
  // file under it.
  EXPECT_FALSE(IsExistingFile(At("out.bin")));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(Contents("out.bin"), "new bytes");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

TEST_F(Platform, AnExistingOutputIsHeldUntilCommitThenReplaced) {
  Put("out.bin", "old contents, longer than the new");
  TOutputFile out;
  ASSERT_TRUE(out.Open(At("out.bin")));
  TInputFile other;
  EXPECT_FALSE(other.Open(At("out.bin"))) << "the claimed file is held";
  TOutputFile rival;
  EXPECT_FALSE(rival.Open(At("out.bin")));
  ASSERT_TRUE(out.Write("new", 3));
  ASSERT_TRUE(out.Commit());
  // The old contents are 33 bytes and the new ones 3, so an overwrite that forgot to shorten the
  // file would leave a tail and fail here.
  EXPECT_EQ(Contents("out.bin"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
  // The output object is still in scope, so this shows that Commit releases the file, not the
  // destructor.
  EXPECT_TRUE(other.Open(At("out.bin"))) << "the hold ends with the commit";
}

TEST_F(Platform, AnOutputNeverCommittedLeavesEverythingAsItWas) {
  // The new case has to run first: once the second pass has put out.bin there, the name is no
  // longer free.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "new output");
    if (existing) Put("out.bin", "old");
    const std::vector<std::string> before = Names();
    {
      TOutputFile out;
      ASSERT_TRUE(out.Open(At("out.bin")));
      ASSERT_TRUE(out.Write("new", 3));
    }
    // The output object was destroyed at the end of the block above, so its cleanup has already
    // run when the folder is listed. A leftover working file would show up as an extra name.
    EXPECT_EQ(Names(), before);
    if (existing) {
      EXPECT_EQ(Contents("out.bin"), "old");
    }
  }
}

TEST_F(Platform, OutputsThatCannotBeClaimedAreRefusedAndLeftAlone) {
  Put("readonly.bin", "keep");
  MakeReadOnly(At("readonly.bin"));
  Put("held.bin", "held");
  fs::create_directory(PathOf(At("folder")));
  TInputFile holder;
  ASSERT_TRUE(holder.Open(At("held.bin")));
  // Taken after the whole setup, so a difference at the end can only come from the refused opens.
  const std::vector<std::string> before = Names();

  for (const std::string& name : {At("readonly.bin"), At("held.bin"), At("folder"),
                                  At("no-such-folder/out.bin"), std::string()}) {
    SCOPED_TRACE(name);
    TOutputFile out;
    EXPECT_FALSE(out.Open(name));
    // Write and Commit on an object whose Open failed must report failure, so a caller that missed
    // the first error still learns of it.
    EXPECT_FALSE(out.Write("x", 1));
    EXPECT_FALSE(out.Commit());
  }
  // The hold has to end before held.bin is read back, since an exclusive open can keep Contents
  // from reading it.
  holder.Close();
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Contents("readonly.bin"), "keep");
  EXPECT_TRUE(IsReadOnly(At("readonly.bin")));
  EXPECT_EQ(Contents("held.bin"), "held");
}

TEST_F(Platform, AHardLinkedOutputIsRewrittenInPlaceAndAnUnlinkedOneReplaced) {
  Put("linked.bin", "old contents, longer than the new");
  fs::create_hard_link(PathOf(At("linked.bin")), PathOf(At("other.bin")));
  Put("single.bin", "old");
  const std::uint64_t linked = FileIdentity(At("linked.bin"));
  const std::uint64_t single = FileIdentity(At("single.bin"));
  // Zero would mean the identity could not be read, and two such failures would pass the later
  // equality check.
  ASSERT_NE(linked, 0u);

  {
    TOutputFile out;  // never committed
    ASSERT_TRUE(out.Open(At("linked.bin")));
    ASSERT_TRUE(out.Write("new", 3));
  }
  // Read through the second name, which shares its contents with linked.bin: written bytes must
  // not reach the shared file before the commit.
  EXPECT_EQ(Contents("other.bin"), "old contents, longer than the new");

  for (const char* name : {"linked.bin", "single.bin"}) {
    SCOPED_TRACE(name);
    TOutputFile out;
    ASSERT_TRUE(out.Open(At(name)));
    // Two writes show that the second continues after the first when the bytes go into the
    // existing file too.
    ASSERT_TRUE(out.Write("ne", 2));
    ASSERT_TRUE(out.Write("w", 1));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Contents(name), "new");
  }
  EXPECT_EQ(Contents("other.bin"), "new") << "the other name sees the new contents";
  EXPECT_EQ(FileIdentity(At("linked.bin")), linked);
  EXPECT_NE(FileIdentity(At("single.bin")), single) << "replaced by a new file, all at once";
  EXPECT_EQ(Names(), (std::vector<std::string>{"linked.bin", "other.bin", "single.bin"}));
}

TEST_F(Platform, OutputNamesUpToTheLimitOfAName) {
  // 255 characters, the most a name may have.
  const std::string name = std::string(251, 'n') + ".bin";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing" : "new");
    // Without this the second pass would find "data" left by the first one and prove nothing about
    // its own commit. The full-length name also catches a working name made by adding to it, which
    // would be too long to create.
    if (existing) Put(name, "old");
    TOutputFile out;
    ASSERT_TRUE(out.Open(At(name)));
    ASSERT_TRUE(out.Write("data", 4));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Contents(name), "data");
    EXPECT_EQ(Names(), std::vector<std::string>{name});
  }
}

// Builds the expected value from its parts, independently of TemporaryStem: "game.bin" gives
// ".game.bin.vokt-", and an empty start gives "..vokt-".
std::string Stem(std::string_view start) {
  std::string stem = ".";
  stem += start;
  stem += ".vokt-";
  return stem;
}

TEST(TemporaryName, HoldsTheStartOfTheNameWholeCharactersOnly) {
  const std::string longName(300, 'x');
  // "a" then two-byte characters: byte 64 is the second byte of one.
  std::string accented = "a";
  // The pairs sit at bytes 1-2, 3-4 and so on up to 63-64, counted from 0. A cut after 64 bytes
  // would split the last of these, so the expected start is 63 bytes: the "a" and 31 whole
  // characters.
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
  // Here the cut falls among single-byte characters: 13 bytes of kJapanese and 51 of the x's make
  // the full 64, so nothing has to be dropped.
  std::string japanese = kJapanese;
  japanese += longName;
  // The 64-byte name sits exactly on the limit and is kept whole, while the 300-byte one is cut to
  // the same length.
  const struct {
    std::string name;
    std::string stem;
  } cases[] = {
      {"game.bin", Stem("game.bin")},
      {"", Stem("")},
      {std::string(64, 'x'), Stem(std::string(64, 'x'))},
      {longName, Stem(std::string_view(longName).substr(0, 64))},
      {accented, Stem(std::string_view(accented).substr(0, 63))},
      {japanese, Stem(std::string_view(japanese).substr(0, 64))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryStem(c.name), c.stem);
  }
}

TEST_F(Platform, NamesBeyondAsciiAreCreatedFoundAndRead) {
  for (const std::string& name : {kJapanese, kAccented}) {
    SCOPED_TRACE(name);
    TOutputFile out;
    ASSERT_TRUE(out.Open(At(name)));
    ASSERT_TRUE(out.Write("data", 4));
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(IsExistingFile(At(name)));
    // The size is looked up by name and the contents are read through a fresh open, so each of
    // these calls has to convert the name in the same way as the output did.
    EXPECT_EQ(FileSizeByName(At(name)), 4);
    TInputFile in;
    ASSERT_TRUE(in.Open(At(name)));
    char buffer[8] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 4);
  }
  // The file system holds the names as given, not a lossy conversion of them.
  EXPECT_EQ(Names(), (std::vector<std::string>{kAccented, kJapanese}));
}

TEST(PlatformArguments, TheWideCommandLineBecomesUtf8) {
#ifdef _WIN32
  // ゲーム.bin, café.bin, a character beyond the 16-bit range (U+1F3AE),
  // a plain offset and an empty argument.
  wchar_t a0[] = L"vokt.exe";
  wchar_t a1[] = L"\u30B2\u30FC\u30E0.bin";
  wchar_t a2[] = L"caf\u00E9.bin";
  // wchar_t has 16 bits on Windows, so this character is stored as the pair D83C DFAE. The
  // conversion must join the two into one four-byte sequence, not encode each half by itself.
  wchar_t a3[] = L"\U0001F3AE";
  wchar_t a4[] = L"DFC4";
  wchar_t a5[] = L"";
  // The arguments are arrays because argv takes pointers to writable characters, which a string
  // literal does not convert to.
  wchar_t* argv[] = {a0, a1, a2, a3, a4, a5};
  // The expected list starts with the first real argument, so the program name is dropped, and the
  // empty argument stays as an entry of its own.
  EXPECT_EQ(Arguments(6, argv),
            (std::vector<std::string>{kJapanese, kAccented, "\xF0\x9F\x8E\xAE", "DFC4", ""}));
#else
  GTEST_SKIP() << "POSIX hands the arguments over as the bytes they are";
#endif
}

}  // namespace
}  // namespace vokt::platform
