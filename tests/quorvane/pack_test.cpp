// quorvane pack: one stream per input, the codec's own bytes in either mode,
// inputs in parallel, and a failing input that stops none of the others.
#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace quorvane::test {
namespace {

using Pack = QuorvaneTest;

// Each case runs the program once and compares its bytes with what PackWith makes of the same
// script in the same mode.
TEST_F(Pack, WritesTheCodecsStreamForEachMode) {
  const std::string script = SampleScript();
  const std::string greedy = PackWith(script, vokt::PackMode::Greedy);
  const std::string smallest = PackWith(script, vokt::PackMode::Smallest);
  // A name with a space and non-ASCII bytes: it must come through unchanged, with ".cmp" put
  // before the extension.
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 caf\xC3\xA9.txt";
  const struct {
    std::vector<std::string> args;
    std::string output;  // empty: standard output
    // A reference to greedy or smallest above, which both outlive the table.
    const std::string& stream;
  } cases[] = {
      {{"script.txt"}, "script.cmp.txt", greedy},
      {{"script.txt", "--smallest"}, "script.cmp.txt", smallest},
      {{"script.txt", "-o", "out.bin"}, "out.bin", greedy},
      {{"script.txt", "-o", "-"}, "", greedy},
      {{"-"}, "", greedy},
      {{"-", "--smallest"}, "", smallest},
      {{"-", "-o", "from-stdin.bin"}, "from-stdin.bin", greedy},
      {{name}, "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 caf\xC3\xA9.cmp.txt", greedy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    WriteFile(At(c.args[0] == "-" ? "script.txt" : c.args[0]), script);
    std::vector<std::string> args{"pack"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Standard input holds the script in every case, but only the "-" cases name it as their
    // input.
    const Ran r = Q(args, WithStdin(script));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With the stream on standard output the match is exact, so a report line mixed into it would
    // fail here.
    if (c.output.empty()) {
      EXPECT_EQ(r.out, c.stream);
    } else {
      EXPECT_EQ(ReadFile(At(c.output)), c.stream);
      // The file must go before the next case: the first two both write script.cmp.txt, and
      // without -f an existing output is refused.
      EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
      ::unlink(At(c.output).c_str());
    }
    EXPECT_EQ(UnpackAt(c.stream, 0).plain, script);
  }
}

TEST_F(Pack, PacksManyInputsAndNamesTheOnesThatFailed) {
  std::vector<std::string> args{"pack", "-j", "3", "--json"};
  std::vector<std::string> good;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "part" + std::to_string(i) + ".bin";
    // Pieces differ in place and length: part0 is 150 bytes from 0, part8 up to 238 bytes from
    // 1600. substr throws if the sample is shorter than the start.
    WriteFile(At(name), SampleScript().substr(static_cast<std::size_t>(i) * 200,
                                              static_cast<std::size_t>(150 + i * 11)));
    good.push_back(name);
  }
  WriteFile(At("empty.bin"), "");
  WriteFile(At("huge.bin"), std::string(65536, 'x'));
  WriteFile(At("taken.bin"), "abcabcabc");
  // taken.bin could be packed; it fails only because its default output exists and the run has no
  // -f.
  WriteFile(At("taken.cmp.bin"), "keep me");
  // The four bad inputs stand between good ones, so five good inputs still have to be packed after
  // them.
  args.insert(args.end(), good.begin(), good.begin() + 4);
  for (const char* bad : {"missing.bin", "empty.bin", "huge.bin", "taken.bin"}) args.push_back(bad);
  args.insert(args.end(), good.begin() + 4, good.end());

  const Ran r = Q(args);
  EXPECT_EQ(r.status, 1);
  for (const std::string& name : good) {
    SCOPED_TRACE(name);
    const std::string plain = ReadFile(At(name));
    // Dropping the four characters of ".bin" turns part0.bin into part0.cmp.bin.
    const std::string out = name.substr(0, name.size() - 4) + ".cmp.bin";
    EXPECT_EQ(ReadFile(At(out)), PackWith(plain, vokt::PackMode::Greedy));
  }
  EXPECT_EQ(ReadFile(At("taken.cmp.bin")), "keep me");
  EXPECT_FALSE(Exists(At("missing.cmp.bin")));
  EXPECT_FALSE(Exists(At("empty.cmp.bin")));
  EXPECT_FALSE(Exists(At("huge.cmp.bin")));

  const nlohmann::json summary = nlohmann::json::parse(r.out);
  // Failures are listed in command-line order, whichever parallel job ends first.
  EXPECT_EQ(summary["failed"],
            (std::vector<std::string>{"missing.bin", "empty.bin", "huge.bin", "taken.bin"}));
  // Nine good and four failed inputs: a failed one keeps its entry.
  ASSERT_EQ(summary["inputs"].size(), 13u);
  for (const auto& item : summary["inputs"]) {
    const std::string in = item["input"];
    if (!item["ok"].get<bool>()) continue;
    EXPECT_EQ(item["unpacked"].get<std::size_t>(), ReadFile(At(in)).size()) << in;
    EXPECT_EQ(item["packed"].get<std::size_t>(), ReadFile(At(item["output"])).size()) << in;
  }
  // Each failure is told on standard error, with what to do about it.
  for (const char* says : {"\"missing.bin\"", "\"empty.bin\" is empty", "\"huge.bin\" has more",
                           "add -f", "4 of 13 inputs failed"}) {
    EXPECT_NE(r.err.find(says), std::string::npos) << says << " in " << r.err;
  }
}

TEST_F(Pack, TheTextSummaryCountsAndForceOverwrites) {
  WriteFile(At("a.bin"), "abcabcabcabc");
  WriteFile(At("b.bin"), "xyzxyzxyz");
  // Only a.bin's output is taken, so the first run packs b.bin and leaves b.cmp.bin behind.
  WriteFile(At("a.cmp.bin"), "old");
  const Ran refused = Q({"pack", "a.bin", "b.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("packed 1 of 2 inputs; failed: \"a.bin\""), std::string::npos)
      << refused.out;
  EXPECT_EQ(ReadFile(At("a.cmp.bin")), "old");
  // Both outputs exist by now, so -f has to replace two files.
  const Ran forced = Q({"pack", "-f", "a.bin", "b.bin"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("packed 2 of 2 inputs"), std::string::npos) << forced.out;
  EXPECT_EQ(ReadFile(At("a.cmp.bin")), PackWith("abcabcabcabc", vokt::PackMode::Greedy));
}

}  // namespace
}  // namespace quorvane::test
