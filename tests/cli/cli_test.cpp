// The program as users see it: what it prints, byte for byte, what files it
// leaves, and its exit status, for each way it can be called.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "codec/ucompressor.h"
#include "support/bytes.h"
#include "support/known_streams.h"
#include "support/process.h"

namespace vokt::test {
namespace {

// Every line ends in CR LF, and the tests compare the text whole. VOKT_SITE_URL is joined by
// literal concatenation, so it has to expand to a string literal.
const std::string kHelp =
    "\r\n"
    "-----------------------------\r\n"
    "Compression type: LZ77-Like\r\n"
    "Decompressor | Compressor: Ostrevik\r\n"
    "Coding: Ostrevik\r\n"
    "FindMatches help: Varoth [Glenvask]\r\n"
    "Our site: " VOKT_SITE_URL
    "\r\n"
    "Info: This console tool allows you to compress and decompress\r\n"
    "      data, compressed by the Quorvane compression algo.\r\n\r\n"
    "USAGE FOR DECOMPRESSION:\r\n"
    "vokt.exe [Filename] [HexOffset]\r\n"
    "EXAMPLE:\r\n"
    "vokt.exe \"Marrowfen (U) [!].bin\" DFC4\r\n\r\n"
    "USAGE FOR COMPRESSION:\r\n"
    "vokt.exe [InFilename]\r\n"
    "EXAMPLE:\r\n"
    "vokt.exe DFC4.bin\r\n"
    "-----------------------------\r\n\r\n";

// This notice does not end a run by itself: depending on the arguments, the help, the offset
// refusal, the conversion report or a job's own output follows it.
std::string NotFound(const std::string& name) { return "File not found: \"" + name + "\"\r\n\r\n"; }
const std::string kTooLarge = "Specified offset is greater than size of packed data!\r\n\r\n";

// The worked example stream: 18 bytes packed into 14.
const std::string kStream = Str(Hex(Known("worked_example").packed));
const std::string kPlain = Str(Hex(Known("worked_example").plain));
// A stream whose match is the longest and then the nearest: 16 bytes in 11.
const std::string kNearestPlain = Str(Hex(Known("longest_then_nearest").plain));
const std::string kNearestStream = Str(Hex(Known("longest_then_nearest").packed));

// What a finished job prints: its notice and its three report lines.
std::string UnpackOutput(const std::string& name, const std::string& offset,
                         const std::string& savedAs, int packed, int unpacked) {
  // The offset is given as the program prints it, in at least four digits, and both names are
  // given without their folder. The input's size comes first, which here is the packed one.
  return "Decompressing \"" + name + "\" from 0x" + offset + "...\r\n" +
         "Decompressed file was save as: \"" + savedAs + "\";\r\n" +
         "Compressed size: " + std::to_string(packed) + " bytes;\r\n" +
         "Decompressed size: " + std::to_string(unpacked) + " bytes.\r\n";
}

std::string PackOutput(const std::string& name, const std::string& savedAs, int plain, int packed) {
  // The two sizes stand in the opposite order to the unpack report, since here the plain file is
  // the input.
  return "Compressing \"" + name + "\"...\r\n" + "Compressed file was save as: \"" + savedAs +
         "\";\r\n" + "Decompressed size: " + std::to_string(plain) + " bytes;\r\n" +
         "Compressed size: " + std::to_string(packed) + " bytes.\r\n";
}

class Cli : public ::testing::Test {
 protected:
  // Every run starts in the test's own folder, so tests pass bare names to the program and use
  // At() to reach the same files themselves. Even failing runs must leave standard error empty, as
  // reports go to standard output.
  RunResult Run(const std::vector<std::string>& args) {
    RunResult r = RunVokt(args, {dir.path()});
    EXPECT_EQ(r.err, "") << "nothing goes to standard error";
    return r;
  }
  std::string At(const std::string& name) const { return dir / name; }

  TempDir dir;
};

// One argument packs and two unpack; any other count shows the help with exit status 0. The first
// argument is still looked up before that, so a missing name, or no name at all, puts the notice
// ahead of the help.
TEST_F(Cli, HelpPathsPrintExactlyTheHelpText) {
  WriteFile(At("game.bin"), "x");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, NotFound("") + kHelp},
      {{"game.bin", "1", "2"}, kHelp},
      {{"nothing.bin", "1", "2", "3"}, NotFound("nothing.bin") + kHelp},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
}

// The file is 1000 bytes, which is 3E8 in hex, so the first case is the lowest offset that must be
// refused. A missing file has no valid offset either, and gets both messages.
TEST_F(Cli, OffsetAtOrPastTheEndIsRefusedBeforeAnyJob) {
  WriteFile(At("k.bin"), std::string(1000, '\0'));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"k.bin", "3E8"}, kTooLarge},
      {{"k.bin", "FFFFFFFF"}, kTooLarge},  // a position, not -1
      {{"k.bin", "80000000"}, kTooLarge},
      {{"k.bin", "-$1"}, kTooLarge},
      {{"missing.bin", "10"}, NotFound("missing.bin") + kTooLarge},
      {{"missing.bin", "FFFFFFF0"}, NotFound("missing.bin") + kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
  }
  // No output may appear, not even an empty one, and the missing input must not have been created.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"k.bin"});
}

// The offset text is converted before it is compared with the file size, so a bad text gets this
// report even when the file is missing. The message is the one HexTextToInt throws, with a full
// stop added.
TEST_F(Cli, RefusedOffsetTextGetsTheConversionReport) {
  WriteFile(At("k.bin"), "data");
  const struct {
    std::vector<std::string> args;
    std::string before;
    std::string message;
  } cases[] = {
      {{"k.bin", "0x1A"}, "", "\"$0x1A\" is an invalid integer."},
      {{"k.bin", "-1A"}, "", "\"$-1A\" is an invalid integer."},
      {{"k.bin", " 1A"}, "", "\"$ 1A\" is an invalid integer."},
      {{"k.bin", ""}, "", "\"$\" is an invalid integer."},
      {{"k.bin", "100000000"}, "", "\"$100000000\" is an invalid integer."},
      {{"gone.bin", "XYZ"}, NotFound("gone.bin"), "\"$XYZ\" is an invalid integer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.out.substr(0, c.before.size()), c.before);
    // The not-found notice is cut off first, so that the report is read from its own beginning.
    EXPECT_EQ(ReportMessage(r.out.substr(c.before.size())), c.message);
    EXPECT_EQ(r.status, 1);
  }
}

// The file is 26 + 14 + 100 = 140 bytes, yet the report must say 14. Each spelling of the offset
// must also lead to the same four-digit form in the notice and in the output name.
TEST_F(Cli, UnpacksTheStreamAtAnOffsetAndReportsBothCounts) {
  // The stream sits inside other data; only the stream is measured.
  WriteFile(At("game.bin"), std::string(0x1A, '\x11') + kStream + std::string(100, '\x22'));
  for (const char* offsetText : {"1a", "001A", "$1A", "+$1A", " $1A", "000000001A"}) {
    SCOPED_TRACE(offsetText);
    const RunResult r = Run({"game.bin", offsetText});
    EXPECT_EQ(r.out, UnpackOutput("game.bin", "001A", "game.001A.bin", 14, 18));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(At("game.001A.bin")), kPlain);
  }
}

// The folder "roms.old" has a dot of its own, so a tag put before the last dot of the whole path
// would land in the folder name.
TEST_F(Cli, OutputNamesKeepTheFolderAndInsertTheTag) {
  ASSERT_EQ(::mkdir(At("roms.old").c_str(), 0755), 0);
  const struct {
    std::string input;
    std::string offset;  // empty: pack
    std::string output;
  } cases[] = {
      {"game.bin", "0", "game.0000.bin"},
      {"a.b.smd", "0", "a.b.0000.smd"},
      {"game", "0", "game.0000"},
      {".bin", "0", ".0000.bin"},
      {"roms.old/game", "0", "roms.old/game.0000"},
      {"game.bin", "", "game.cmp.bin"},
      {"game", "", "game.cmp"},
      {"game.cmp.bin", "", "game.cmp.cmp.bin"},
      {"roms.old/game", "", "roms.old/game.cmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " " + c.offset);
    // An input for packing is plain data, and one for unpacking has its stream at offset 0.
    WriteFile(At(c.input), c.offset.empty() ? kPlain : kStream);
    const RunResult r = c.offset.empty() ? Run({c.input}) : Run({c.input, c.offset});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Exists(At(c.output)));
    // Reports show the name without its folder. When there is no slash, rfind gives npos, and
    // adding 1 wraps to 0, which keeps the whole name.
    const std::string shown = c.output.substr(c.output.rfind('/') + 1);
    EXPECT_NE(r.out.find("was save as: \"" + shown + "\";\r\n"), std::string::npos) << r.out;
  }
}

// 0x80000010 is 2147483664, just past what a signed 32-bit integer holds. If the offset were
// treated as signed anywhere on the way, the seek or the size check would fail.
TEST_F(Cli, LargeOffsetsReachDataPastTwoGigabytes) {
  // A sparse disc image of 3 GiB with a stream at 0x80000010.
  const std::string image = At("disc.iso");
  WriteFile(image, "");
  // The shift is done in long long because 3 << 30 does not fit an int. Extending the file this
  // way leaves a hole that reads as zeros, so the test writes hardly any data.
  ASSERT_EQ(::truncate(image.c_str(), 3ll << 30), 0);
  {
    FILE* f = std::fopen(image.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, 0x80000010, SEEK_SET), 0);
    std::fwrite(kStream.data(), 1, kStream.size(), f);
    // Closing flushes the buffered stream bytes, which must be in the file before the program
    // opens it.
    std::fclose(f);
  }
  const RunResult r = Run({"disc.iso", "80000010"});
  EXPECT_EQ(r.out, UnpackOutput("disc.iso", "80000010", "disc.80000010.iso", 14, 18));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(At("disc.80000010.iso")), kPlain);
}

// The first half pins the exact packed bytes for one input; the second only asks that packing and
// unpacking cancel out, whatever stream lies between.
TEST_F(Cli, PacksAFileAndUnpackingItAtZeroGivesItBack) {
  WriteFile(At("t.bin"), kNearestPlain);
  RunResult r = Run({"t.bin"});
  EXPECT_EQ(r.out, PackOutput("t.bin", "t.cmp.bin", 16, 11));
  EXPECT_EQ(r.status, 0);
  // Both sides are turned into hex so that a mismatch prints as readable text.
  EXPECT_EQ(ToHex(Ascii(ReadFile(At("t.cmp.bin")))), ToHex(Ascii(kNearestStream)));

  for (std::size_t n : {1u, 2u, 3u, 100u, 4097u, 65535u}) {
    SCOPED_TRACE(n);
    // 65535 is the longest input the packer takes. It is filled with one repeated byte so that its
    // packed stream stays well inside the same limit.
    const Bytes input = n == 65535 ? Bytes(n, 7) : RandomBytes(n, static_cast<std::uint32_t>(n), 5);
    WriteFile(At("r.bin"), Str(input));
    ASSERT_EQ(Run({"r.bin"}).status, 0);
    r = Run({"r.cmp.bin", "0"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(At("r.cmp.0000.bin")), Str(input));
  }
}

// The old output is 5000 bytes and the new one 18. Writing over it without cutting it short would
// leave a tail of old bytes behind the right ones.
TEST_F(Cli, AnExistingOutputIsReplacedWhole) {
  WriteFile(At("t.bin"), kStream);
  WriteFile(At("t.0000.bin"), std::string(5000, 'o'));
  ASSERT_EQ(Run({"t.bin", "0"}).status, 0);
  EXPECT_EQ(ReadFile(At("t.0000.bin")), kPlain);
}

// In each case the report must name the file that failed, which is the output in the last one.
// Packing a missing input still starts: the notice is followed by the job's opening line, and only
// opening the file ends the run.
TEST_F(Cli, FilesThatCannotBeOpenedAreReportedByName) {
  WriteFile(At("in.bin"), kPlain);
  ASSERT_EQ(::mkdir(At("folder").c_str(), 0755), 0);
  {
    const RunResult r = Run({"missing.bin"});
    const std::string lead = NotFound("missing.bin") + "Compressing \"missing.bin\"...\r\n";
    EXPECT_EQ(r.out.substr(0, lead.size()), lead);
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"missing.bin\".");
    EXPECT_EQ(r.status, 1);
  }
  {
    // A folder exists, so there is no not-found notice, but it cannot be opened as a file.
    const RunResult r = Run({"folder"});
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"folder\".");
    EXPECT_EQ(r.status, 1);
  }
  {
    // The file stays held until this block ends, so the run must happen inside it.
    HeldFile held(At("in.bin"));
    const RunResult r = Run({"in.bin"});
    // The opening line is exactly 25 characters, CR LF included, and its place at the very start
    // shows that no notice came before it.
    EXPECT_EQ(r.out.substr(0, 25), "Compressing \"in.bin\"...\r\n");
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"in.bin\".");
    EXPECT_EQ(r.status, 1);
  }
  {
    // Here the input opens and the output does not. The old output has to keep its content, so
    // nothing may be cut or replaced before it is known to be writable.
    WriteFile(At("in.cmp.bin"), "keep me");
    HeldFile held(At("in.cmp.bin"));
    const RunResult r = Run({"in.bin"});
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"in.cmp.bin\".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(At("in.cmp.bin")), "keep me");
  }
  // Only what the test made is left: no output for the missing file or the folder, and no
  // temporary file.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"folder", "in.bin", "in.cmp.bin"}));
}

// The same input serves both jobs, since a packed stream is also ordinary data to pack.
TEST_F(Cli, AReadOnlyOutputIsRefusedAndKeptAsItWas) {
  WriteFile(At("t.bin"), kStream);
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"t.bin", "0"}, "t.0000.bin"},
      {{"t.bin"}, "t.cmp.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    WriteFile(At(c.output), "read-only");
    MakeReadOnly(At(c.output));
    // The listing is taken once the read-only file is in place. In the second case it also holds
    // the output left from the first.
    const std::vector<std::string> before = ListDir(dir.path());
    const RunResult r = Run(c.args);
    EXPECT_EQ(ReportMessage(r.out), "Unable to open file \"" + c.output + "\".");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(At(c.output)), "read-only");
    EXPECT_EQ(ListDir(dir.path()), before);
  }
}

TEST_F(Cli, NamesBeyondAsciiArePackedUnpackedAndShownAsUtf8) {
  // ゲーム, café and the folder セーブ, spelt out so the bytes do not depend
  // on how the source file is read.
  const std::string game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
  // A hex escape takes in every hex digit that follows it, so a letter from a to f directly after
  // \xA9 would change the byte.
  const std::string cafe = "caf\xC3\xA9";
  const std::string save = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96";
  ASSERT_EQ(::mkdir(At(save).c_str(), 0755), 0);
  // The last stem puts a name beyond ASCII inside a folder whose name is also beyond ASCII, so
  // both parts of a path are tried.
  for (const std::string& stem : {game, cafe, save + "/" + game}) {
    SCOPED_TRACE(stem);
    const std::string shown = stem.substr(stem.rfind('/') + 1);
    WriteFile(At(stem + ".bin"), kNearestPlain);
    RunResult r = Run({stem + ".bin"});
    EXPECT_EQ(r.out, PackOutput(shown + ".bin", shown + ".cmp.bin", 16, 11));
    EXPECT_EQ(r.status, 0);
    r = Run({stem + ".cmp.bin", "0"});
    EXPECT_EQ(r.out, UnpackOutput(shown + ".cmp.bin", "0000", shown + ".cmp.0000.bin", 11, 16));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(At(stem + ".cmp.0000.bin")), kNearestPlain);
  }
  // The files carry the names as given, not a lossy conversion of them.
  EXPECT_EQ(
      ListDir(dir.path()),
      (std::vector<std::string>{cafe + ".bin", cafe + ".cmp.0000.bin", cafe + ".cmp.bin",
                                game + ".bin", game + ".cmp.0000.bin", game + ".cmp.bin", save}));
  // The listing of the parent shows the folder only by its own name, so the files inside need a
  // check of their own.
  EXPECT_EQ(ListDir(At(save)),
            (std::vector<std::string>{game + ".bin", game + ".cmp.0000.bin", game + ".cmp.bin"}));
}

// Both streams are found bad only while decoding, after the job has begun, so the output from an
// earlier run must still be untouched at that point.
TEST_F(Cli, StreamsThatCannotBeTrustedLeaveNoOutput) {
  std::string endless = Str(Hex("FF FF 00 02"));
  // With 70000 more bytes to read, the input does not run out first, which would give the
  // cut-short message instead.
  endless += std::string(70000, '\0');
  const struct {
    std::string what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"cut short", Str(Hex(Known("cut_short").packed)),
       "Packed stream in \"s.bin\" at 0x0000 is cut short by the end of the file."},
      {"endless", endless,
       "No packed stream in \"s.bin\" at 0x0000: decoding never reaches its end."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("s.bin"), c.bytes);
    WriteFile(At("s.0000.bin"), "old");
    const RunResult r = Run({"s.bin", "0"});
    EXPECT_EQ(ReportMessage(r.out), c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(At("s.0000.bin")), "old");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"s.0000.bin", "s.bin"}));
  }
}

// The limit of 65535 bytes holds for both sides of the format. 65536 bytes are refused for their
// own length; 65535 random bytes are an allowed length but would grow past the limit when packed.
TEST_F(Cli, InputsThePackedFormatCannotHoldAreRefused) {
  const struct {
    std::string what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "\"p.bin\" is empty: a packed stream holds 1 to 65535 bytes, nothing to pack."},
      {"too long", std::string(65536, 'a'),
       "\"p.bin\" is 65536 bytes long: a packed stream holds at most 65535 bytes."},
      {"incompressible", Str(RandomBytes(65535, 3)),
       "\"p.bin\" does not compress: its packed stream would be longer than 65535 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("p.bin"), c.bytes);
    const RunResult r = Run({"p.bin"});
    EXPECT_EQ(ReportMessage(r.out), c.message);
    EXPECT_EQ(r.status, 1);
    // A refused input must not leave an empty or partial "p.cmp.bin".
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"p.bin"});
  }
}

TEST_F(Cli, PacksAndUnpacksEachKnownStream) {
  // The streams the packer writes, through both jobs: the packed bytes, and
  // both counts in the reports (the stream's measured length, which for a
  // stream whose last byte is never fetched is one less than the file).
  int packed = 0;
  for (const KnownStream& k : kKnownStreams) {
    // Entries without plain bytes have nothing to pack, so this half passes over them.
    if (k.plain == nullptr) continue;
    SCOPED_TRACE(k.what);
    const Bytes plain = Hex(k.plain);
    const Bytes stream = Hex(k.packed);
    const int plainSize = static_cast<int>(plain.size());
    WriteFile(At("k.bin"), Str(plain));
    RunResult r = Run({"k.bin"});
    // The pack report counts the bytes written to the file, while the unpack report below counts
    // the bytes the decoder used, hence stream.size() here and k.packedSize there.
    EXPECT_EQ(r.out, PackOutput("k.bin", "k.cmp.bin", plainSize, static_cast<int>(stream.size())));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ToHex(Ascii(ReadFile(At("k.cmp.bin")))), ToHex(stream));
    r = Run({"k.cmp.bin", "0"});
    EXPECT_EQ(r.out, UnpackOutput("k.cmp.bin", "0000", "k.cmp.0000.bin", k.packedSize, plainSize));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(At("k.cmp.0000.bin")), Str(plain));
    ++packed;
  }
  // Guards against a table in which nearly every entry is skipped, which would let the loop pass
  // without testing much.
  EXPECT_GE(packed, 10);
  // The streams that end before they should, at an offset inside other data.
  for (const KnownStream& k : kKnownStreams) {
    if (k.status != TCodecStatus::CutShort) continue;
    SCOPED_TRACE(k.what);
    // The 16 bytes in front put the stream at hex 10, so the message has to give the offset asked
    // for and not 0.
    WriteFile(At("c.bin"), std::string(16, '\x11') + Str(Hex(k.packed)));
    const RunResult r = Run({"c.bin", "10"});
    EXPECT_EQ(ReportMessage(r.out),
              "Packed stream in \"c.bin\" at 0x0010 is cut short by the end of the file.");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists(At("c.0010.bin")));
  }
}

// The offset is hex, so "2000" means byte 8192, the same place the last check reads from the
// image.
TEST_F(Cli, TheShippedSampleUnpacksAndPacksBackToTheSameStream) {
  const std::string image = ReadFile(VOKT_SAMPLES_DIR "/marrowfen.bin");
  WriteFile(At("marrowfen.bin"), image);
  RunResult r = Run({"marrowfen.bin", "2000"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string script = ReadFile(At("marrowfen.2000.bin"));
  // The opening characters show that real text came out, not just a file of some length.
  EXPECT_EQ(script.substr(0, 6), "ELDER:");
  EXPECT_NE(r.out.find("Decompressed size: " + std::to_string(script.size()) + " bytes."),
            std::string::npos);
  // Packing is deterministic, and the sample was packed by this encoder.
  ASSERT_EQ(Run({"marrowfen.2000.bin"}).status, 0);
  const std::string repacked = ReadFile(At("marrowfen.2000.cmp.bin"));
  // Only as many bytes as the new stream has are compared, because the image may go on after its
  // own stream.
  EXPECT_EQ(image.substr(0x2000, repacked.size()), repacked);
}

}  // namespace
}  // namespace vokt::test
