// What every quorvane run keeps: help and version on standard output with
// status 0, and a usage error (status 2, a message on standard error,
// nothing on standard output) for a command line that makes no sense.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

namespace quorvane::test {
namespace {

using General = QuorvaneTest;

// Each case pairs a command line with pieces of text its output must hold, so the wording around
// them can change without touching the test. Standard error must stay empty, since asking for help
// is no error.
TEST_F(General, HelpAndVersionGoToStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shows;
  } cases[] = {
      {{"--help"}, {"unpack", "pack", "insert", "info", "Usage: quorvane"}},
      {{"-h"}, {"unpack", "insert"}},
      {{"unpack", "--help"}, {"IMAGE", "OFFSET", "--output"}},
      {{"pack", "--help"}, {"--smallest", "--jobs", "--json"}},
      {{"insert", "--help"}, {"--room", "--fill", "--dry-run", "NEWIMAGE"}},
      {{"info", "--help"}, {"--tokens", "--json"}},
      {{"--version"}, {std::string("quorvane ") + QUORVANE_VERSION + "\n"}},
  };
  for (const auto& c : cases) {
    // Reads args[0] unchecked, so a case added here needs at least one argument.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The version row is one piece running from the program's name to the line end, so nothing may
    // stand between name, number and newline.
    for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s;
  }
  // A command's help is its own, not the program's.
  EXPECT_EQ(Q({"info", "--help"}).out.find("--dry-run"), std::string::npos);
}

// These runs must fail on the command line alone, with status 2. Status 1 is for a command line
// that makes sense but a job that cannot be done, such as an input that is missing.
TEST_F(General, CommandLinesThatMakeNoSenseAreUsageErrors) {
  // The image and a.bin exist, so the rows that name them cannot fail merely because a file is
  // absent.
  PutSample();
  WriteFile(At("a.bin"), "abcabcabc");
  // Offsets are hexadecimal with or without a prefix: 2000 is kSampleOffset, and 10000000000000000
  // is 2 to the 64th, one more than 64 bits hold. A fill is hexadecimal too, so 256 means 0x256
  // and lies above FF.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"unpack"},
      {"unpack", "img.bin"},
      {"unpack", "img.bin", "2000", "extra"},
      {"unpack", "img.bin", "2000", "--no-such-option"},
      {"unpack", "img.bin", "XYZ"},
      {"unpack", "img.bin", "0x"},
      {"unpack", "img.bin", "0x12G4"},
      {"unpack", "img.bin", "10000000000000000"},
      {"unpack", "img.bin", "-$10"},
      {"info", "img.bin", ""},
      {"pack"},
      {"pack", "a.bin", "a.bin", "-o", "x.bin"},
      {"pack", "-", "-"},
      {"pack", "a.bin", "-j", "0"},
      {"insert", "img.bin", "2000"},
      {"insert", "img.bin", "2000", "a.bin", "--room", "0"},
      {"insert", "img.bin", "2000", "a.bin", "--room", "ten"},
      {"insert", "img.bin", "2000", "a.bin", "--fill", "256"},
      {"insert", "img.bin", "2000", "a.bin", "--fill", "0xGG"},
      {"insert", "-", "2000", "a.bin"},
  };
  const std::string before = ReadFile(At("img.bin"));
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("quorvane: "), std::string::npos);
  }
  EXPECT_EQ(ReadFile(At("img.bin")), before);
  // The lists are compared in order, so the names must stand as ListDir returns them. An x.bin
  // left by the pack row with -o would show up here.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.bin", "img.bin"}));
}

// A message has to quote the offending word and, where a known name is close, suggest it; the
// usage line follows in every case.
TEST_F(General, AUsageErrorNamesWhatWasWrongAndShowsTheUsage) {
  PutSample();
  WriteFile(At("a.bin"), "abcabcabc");
  // The quoted word is the one typed, value included: "--min-sise=9" is shown whole while the
  // suggestion is the bare option. Several mistakes are joined by semicolons in command line
  // order. The fill of 100 is 0x100, or 256, one above the largest byte.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"frob"}, "unknown command \"frob\" (known: unpack, pack, insert,"},
      {{"help", "frob"}, "unknown command \"frob\""},
      {{"unpakc", "img.bin", "2000"}, "unknown command \"unpakc\"; did you mean \"unpack\"?"},
      {{"help", "scna"}, "unknown command \"scna\"; did you mean \"scan\"?"},
      {{"patch", "creat", "a", "b"},
       "patch: unknown subcommand \"creat\"; did you mean \"create\"?"},
      {{"help", "patch", "aply"}, "patch: unknown subcommand \"aply\"; did you mean \"apply\"?"},
      {{"text", "frob"}, "text: unknown subcommand \"frob\" (known: dump, encode)"},
      {{"unpack", "img.bin", "2000", "--nope"}, "unknown option \"--nope\""},
      {{"unpack", "img.bin", "2000", "--jsn"},
       "unknown option \"--jsn\"; did you mean \"--json\"?"},
      {{"pack", "a.bin", "--outptu", "x"},
       "unknown option \"--outptu\"; did you mean \"--output\"?"},
      {{"scan", "img.bin", "--min-sise=9"},
       "unknown option \"--min-sise=9\"; did you mean \"--min-size\"?"},
      {{"unpack", "img.bin", "2000", "b", "--nope", "a"},
       "unexpected argument \"b\"; unknown option \"--nope\"; unexpected argument \"a\""},
      {{"pack", "a.bin", "-j", "0"}, "-j \"0\" is not a number from 1 to 256"},
      {{"insert", "img.bin", "2000", "a.bin", "--fill", "100"}, "not a byte value from 00 to FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Ran r = Q(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: quorvane"), std::string::npos) << r.err;
    // The -j 0 row must be refused in the words given for it above; this other range wording may
    // not appear in any message.
    EXPECT_EQ(r.err.find("Value 0 not in range"), std::string::npos) << r.err;
  }
}

// "help patch create" is "patch create --help", for every level the help
// text lists.
TEST_F(General, HelpNamesEveryCommandAndSubcommand) {
  // The program's own help is fetched once, and the one-word commands are looked up in it below.
  const std::string top = Q({"--help"}).out;
  std::size_t levels = 0;
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"unpack"},
                                             {"pack"},
                                             {"insert"},
                                             {"info"},
                                             {"recover"},
                                             {"scan"},
                                             {"build"},
                                             {"patch"},
                                             {"patch", "create"},
                                             {"patch", "apply"},
                                             {"patch", "info"},
                                             {"text"},
                                             {"text", "dump"},
                                             {"text", "encode"}}) {
    // Two command lines are built from the same words: for patch create, asked becomes "help patch
    // create" and flag becomes "patch create --help".
    std::vector<std::string> asked{"help"}, flag = words;
    asked.insert(asked.end(), words.begin(), words.end());
    flag.push_back("--help");
    std::string name;
    for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;
    SCOPED_TRACE(name);
    const Ran help = Q(asked);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, Q(flag).out);
    // The " [" after the name marks where it ends, so the help of patch create cannot pass for
    // that of patch.
    EXPECT_NE(help.out.find("Usage: quorvane " + name + " ["), std::string::npos) << help.out;
    if (words.size() == 1) {
      // The two spaces in front keep pack from being found inside unpack.
      EXPECT_NE(top.find("  " + name + " "), std::string::npos) << name << " not in\n" << top;
    }
    ++levels;
  }
  // Counts the rows above, so adding or dropping a level means changing this number as well.
  EXPECT_EQ(levels, 14u);
}

TEST_F(General, EveryCommandTakesHelpVersionAndQuiet) {
  PutSample();
  WriteFile(At("a.bin"), "abcabcabc");
  for (const char* command : {"unpack", "pack", "insert", "info", "scan", "recover"}) {
    SCOPED_TRACE(command);
    const Ran help = Q({command, "--help"});
    EXPECT_EQ(help.status, 0);
    // Both ways of asking must give the same bytes, not just similar help.
    EXPECT_EQ(Q({"help", command}).out, help.out);
    EXPECT_NE(help.out.find("--quiet"), std::string::npos);
    for (const char* v : {"-V", "--version"}) {
      const Ran r = Q({command, v});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, std::string("quorvane ") + QUORVANE_VERSION + "\n");
    }
  }
  EXPECT_EQ(Q({"-V"}).out, std::string("quorvane ") + QUORVANE_VERSION + "\n");
  // -v where there is more to tell: info's token list.
  const Ran verbose = Q({"info", "img.bin", "2000", "-v"});
  EXPECT_NE(verbose.out.find("position  kind"), std::string::npos) << verbose.out;
  // For info, -v is another way to ask for --tokens, so the two outputs must be identical.
  EXPECT_EQ(verbose.out, Q({"info", "img.bin", "2000", "--tokens"}).out);
  // Quiet: the work is done, and nothing said of it.
  const std::vector<std::vector<std::string>> quiet = {
      {"unpack", "-q", "img.bin", "2000", "-o", "s.txt"},
      {"pack", "s.txt", "-o", "p.bin", "--quiet"},
      {"insert", "img.bin", "2000", "s.txt", "-q"},
      {"recover", "img.bin", "-q"},
      {"-q", "pack", "a.bin", "-o", "q.bin"},
  };
  // The order matters: the first run writes s.txt, which the second packs and the third inserts
  // again. By the fourth, no insert has been interrupted, so recover has nothing to put back and
  // must not say so. The last row puts -q before the command.
  for (const auto& args : quiet) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // Silence alone would also fit a run that did nothing, so the outputs are looked for.
  EXPECT_TRUE(Exists(At("p.bin")));
  EXPECT_TRUE(Exists(At("q.bin")));
}

TEST_F(General, TheLimitOfAStreamIsStatedOneWay) {
  // 65536 is the first size over the limit; the larger ones show that the message does not depend
  // on how far over the input is.
  for (const std::size_t n : {65536u, 65537u, 100000u}) {
    SCOPED_TRACE(n);
    WriteFile(At("big.bin"), Noise(n, 3));
    // The same noise goes in once as a file and once through standard input, and both must be
    // refused in the same words. The status is 1 because the command line is fine and only the
    // data is too long.
    for (const Ran& r : {Q({"pack", "big.bin", "-o", "out.bin"}),
                         Q({"pack", "-", "-o", "out.bin"}, WithStdin(Noise(n, 3)))}) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("has more than 65535 bytes: a packed stream holds 1 to 65535 bytes"),
                std::string::npos)
          << r.err;
      // The limit may be given only as 65535, never as "less than 65536". For the first size this
      // also rules out quoting the input's own length.
      EXPECT_EQ(r.err.find("65536"), std::string::npos) << r.err;
    }
  }
}

TEST_F(General, OneFileNamedTwiceOrAsItsOwnOutputIsRefusedBeforeAnyWork) {
  // The folder has to exist for "sub/../a.bin" to resolve to a.bin. That row shows that files are
  // told apart by what they are, not by how the path is spelled.
  ASSERT_EQ(::mkdir(At("sub").c_str(), 0755), 0);
  WriteFile(At("x.bin"), "abcabcabcabc");
  WriteFile(At("x.cmp.bin"), "xyzxyzxyz");
  WriteFile(At("a.bin"), "abababab");
  PutSample();
  // In the first row nothing names an output: x.bin packs to x.cmp.bin by default, which is also
  // the second input. Where -f is given, it rules out a refusal merely because the output exists.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"pack", "-f", "-j", "2", "x.bin", "x.cmp.bin"},
       "the output \"x.cmp.bin\" is the input \"x.cmp.bin\" (one file)"},
      {{"pack", "a.bin", "sub/../a.bin"}, "one file, named twice"},
      {{"pack", "a.bin", "-o", "a.bin", "-f"}, "the output \"a.bin\" is the input \"a.bin\""},
      {{"insert", "img.bin", "2000", "a.bin", "-o", "./img.bin", "-f"}, "itself"},
      {{"insert", "img.bin", "2000", "img.bin"}, "itself"},
  };
  const std::vector<std::string> before = ListDir(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Ran r = Q(c.args);
    // The names on the command line already show the clash, so this is a usage error. The image
    // redirected into standard input, tested in hostile_test.cpp, ends with status 1 instead.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Checked after each case, so a partial output or leftover file is caught at the row that made
    // it.
    EXPECT_EQ(ListDir(dir.path()), before);
    EXPECT_EQ(ReadFile(At("x.cmp.bin")), "xyzxyzxyz");
    EXPECT_EQ(ReadFile(At("a.bin")), "abababab");
  }
}

TEST_F(General, OffsetsPastFourGibibytesReachTheirStreams) {
  if (UnderLauncher()) GTEST_SKIP() << "a sparse 4 GiB file under Wine";
  // A sparse image of 4 GiB and a bit, the sample's stream at 0x100000010.
  const std::string sample = SampleImage();
  const Unpacked script = UnpackAt(sample, kSampleOffset);
  // Takes 16 bytes more than decoding reads, so the stream does not end exactly where the image
  // does.
  const std::string stream = sample.substr(kSampleOffset, script.consumed + 16);
  {
    const int fd = ::open(At("disc.iso").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing past the end of the empty file leaves a hole that reads as zeros and takes hardly
    // any disk space. The offset is 2 to the 32nd plus 16; cut to 32 bits it would be 0x10, inside
    // the hole, where the script is not found.
    ASSERT_EQ(::pwrite(fd, stream.data(), stream.size(), 0x100000010LL),
              static_cast<ssize_t>(stream.size()));
    ::close(fd);
  }
  // The three hexadecimal spellings, bare, 0x and $, are each used once on the same offset in this
  // test.
  Ran r = Q({"unpack", "disc.iso", "100000010", "-o", "s.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("s.txt")), script.plain);
  r = Q({"info", "disc.iso", "0x100000010", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The JSON gives the offset in decimal: 0x100000010 is 4294967296 + 16.
  EXPECT_NE(r.out.find("\"offset\": 4294967312"), std::string::npos) << r.out;
  WriteFile(At("edit.txt"), FittingEdit());
  r = Q({"insert", "disc.iso", "$100000010", "edit.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A separate run reads the edit back, so the insert must have written at the full offset too.
  r = Q({"unpack", "disc.iso", "100000010", "-o", "-"});
  EXPECT_EQ(r.out, FittingEdit());
  // This is 8 GiB, beyond the image, but its low 32 bits are zero, so a shortened offset would
  // land on byte 0 and miss the expected message. The number is well formed, hence status 1 and
  // not 2.
  r = Q({"unpack", "disc.iso", "200000000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("past its end"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvane::test
