// quorvane patch create / apply / info and insert --patch: patches through
// the program, as a user or a script sees them, held against the independent
// appliers; and the refusals, which leave no output behind.
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "models/bps_model.h"
#include "models/ips_model.h"

namespace quorvane::test {
namespace {

class Patch : public QuorvaneTest {
 protected:
  void SetUp() override {
    PutSample("orig.bin");
    original = SampleImage();
    edited = original;
    edited.replace(100, 5, "HELLO");
    edited.insert(9000, original.substr(3000, 2000));  // a block repeated further on
    edited.resize(edited.size() - 100);
    WriteFile(At("edited.bin"), edited);
  }
  std::string original, edited;
};

TEST_F(Patch, CreateApplyAndInfoForBothFormats) {
  for (const std::string name : {"fix.ips", "fix.bps", "LOUD.IPS", "other-name"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> create{"patch", "create", "orig.bin", "edited.bin", "-o", name, "-f"};
    if (name == "other-name") create.insert(create.end(), {"--format", "bps"});
    Ran r = Q(create);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string p = ReadFile(At(name));
    const bool ips = p.rfind("PATCH", 0) == 0;
    EXPECT_EQ(ips, name.find("ips") != std::string::npos || name.find("IPS") != std::string::npos);
    // BPS says the moved and repeated bytes in a few bytes; IPS has to write
    // out everything after the insertion again.
    if (!ips) {
      EXPECT_LT(p.size(), 200u);
    }
    // The independent applier agrees.
    if (ips) {
      EXPECT_EQ(vokt::model::ApplyIpsModel(ToBytes(original), ToBytes(p)),
                std::optional<Bytes>(ToBytes(edited)));
    } else {
      const auto model = vokt::model::ApplyBpsModel(ToBytes(original), ToBytes(p));
      EXPECT_TRUE(model.ok) << model.refusal;
      EXPECT_EQ(model.target, ToBytes(edited));
    }
    r = Q({"patch", "apply", "orig.bin", name, "-o", "out.bin", "-f"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(At("out.bin")), edited);

    r = Q({"patch", "info", name, "orig.bin", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["format"], ips ? "IPS" : "BPS");
    EXPECT_EQ(j["patch_size"], p.size());
    if (!ips) {
      EXPECT_EQ(j["source_size"], original.size());
      EXPECT_EQ(j["target_size"], edited.size());
      EXPECT_EQ(j["original_crc32_matches"], true);
      EXPECT_EQ(j["patch_crc32_matches"], true);
      std::uint64_t at = 0;
      for (const auto& step : j["actions"]) {
        EXPECT_EQ(step["at"], at);
        at += step["length"].get<std::uint64_t>();
      }
      EXPECT_EQ(at, edited.size());
    } else {
      EXPECT_TRUE(j["truncate_to"].is_null());  // longer than the original: nothing to cut
      EXPECT_EQ(j["reach"], edited.size());
      EXPECT_FALSE(j.contains("target_size"));  // the result's size is BPS's figure
    }
  }
}

// An IPS truncation size past the end its records make: the result grows
// with zeros to it, with a note, as other appliers do.
TEST_F(Patch, IpsTruncationPastTheEndAddsZerosWithANote) {
  WriteFile(At("small.bin"), "0123456789");
  WriteFile(At("grow.ips"), std::string("PATCH\x00\x00\x02\x00\x01"
                                        "AEOF\x00\x00\x10",
                                        17));
  const Ran r = Q({"patch", "apply", "small.bin", "grow.ips", "-o", "grown.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(At("grown.bin")), std::string("01A3456789\0\0\0\0\0\0", 16));
  EXPECT_NE(r.err.find("6 bytes of zeros added"), std::string::npos) << r.err;
}

TEST_F(Patch, StandardStreams) {
  const Ran made =
      Q({"patch", "create", "orig.bin", "-", "-o", "-", "--format", "bps"}, WithStdin(edited));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out.rfind("BPS1", 0), 0u);
  const Ran applied = Q({"patch", "apply", "orig.bin", "-", "-o", "-"}, WithStdin(made.out));
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.out, edited);
  const Ran info = Q({"patch", "info", "-", "orig.bin"}, WithStdin(made.out));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("is the original this patch was made for"), std::string::npos)
      << info.out;
}

TEST_F(Patch, WrongOriginalAndDamagedPatchesAreRefused) {
  ASSERT_EQ(Q({"patch", "create", "orig.bin", "edited.bin", "-o", "fix.bps"}).status, 0);
  const std::string p = ReadFile(At("fix.bps"));
  std::string other = original;
  other[5] = static_cast<char>(other[5] ^ 1);
  WriteFile(At("other.bin"), other);
  WriteFile(At("short.bin"), original.substr(0, 1000));
  std::string damaged = p;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
  WriteFile(At("damaged.bps"), damaged);
  WriteFile(At("cut.bps"), p.substr(0, p.size() - 7));
  WriteFile(At("junk.bps"), "no patch at all");

  const struct {
    const char* original;
    const char* patch;
    const char* says;
  } cases[] = {
      {"other.bin", "fix.bps", "its CRC-32 is 0x"},
      {"short.bin", "fix.bps", "it is 1000 bytes long, the patch needs 24576"},
      {"orig.bin", "damaged.bps", "the patch is damaged or cut short"},
      {"orig.bin", "cut.bps", "the patch is damaged or cut short"},
      {"orig.bin", "junk.bps", "this is not a patch"},
      {"orig.bin", "missing.bps", "missing.bps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.original) + " + " + c.patch);
    const Ran r = Q({"patch", "apply", c.original, c.patch, "-o", "out.bin"});
    EXPECT_TRUE(Refused(r, c.says));
    EXPECT_FALSE(Exists(At("out.bin")));
  }
  // info says so too, with exit status 1 for a script.
  const Ran r = Q({"patch", "info", "fix.bps", "other.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("is NOT the original: its CRC-32 is"), std::string::npos) << r.out;
  EXPECT_EQ(Q({"patch", "info", "damaged.bps"}).status, 1);
  // An existing output stays as it was without -f.
  WriteFile(At("out.bin"), "keep");
  EXPECT_TRUE(
      Refused(Q({"patch", "apply", "orig.bin", "fix.bps", "-o", "out.bin"}), "already exists"));
  EXPECT_EQ(ReadFile(At("out.bin")), "keep");
}

TEST_F(Patch, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"patch", "create", "orig.bin", "edited.bin", "-o", "fix.txt"},
      {"patch", "create", "orig.bin", "edited.bin", "-o", "fix.ips", "--metadata", "x"},
      {"patch", "create", "orig.bin", "edited.bin", "-o", "fix.bps", "--format", "xdelta"},
      {"patch", "create", "-", "-", "-o", "fix.bps"},
      {"patch", "apply", "orig.bin", "fix.bps"},
      {"patch"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const Ran r = Q(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"edited.bin", "orig.bin"}));
}

TEST_F(Patch, InsertWritesThePatchOfItsChange) {
  WriteFile(At("edit.txt"), FittingEdit());
  for (const std::string name : {"change.bps", "change.ips"}) {
    for (const bool copy : {false, true}) {
      SCOPED_TRACE(name + (copy ? " with -o" : " in place"));
      PutSample("img.bin");
      std::vector<std::string> args{"insert",  "img.bin", "0x2000", "edit.txt",
                                    "--patch", name,      "-f"};
      if (copy) args.insert(args.end(), {"-o", "new.bin"});
      const Ran r = Q(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("the patch of the change written to \"" + name + "\""),
                std::string::npos);
      const std::string after = ReadFile(At(copy ? "new.bin" : "img.bin"));
      ASSERT_NE(after, original);
      const Bytes p = ToBytes(ReadFile(At(name)));
      // About the size of the stream written, plus headers.
      EXPECT_LT(p.size(), PackWith(FittingEdit(), vokt::PackMode::Greedy).size() + 40);
      if (name.ends_with(".ips")) {
        EXPECT_EQ(vokt::model::ApplyIpsModel(ToBytes(original), p),
                  std::optional<Bytes>(ToBytes(after)));
      } else {
        const auto model = vokt::model::ApplyBpsModel(ToBytes(original), p);
        EXPECT_TRUE(model.ok) << model.refusal;
        EXPECT_EQ(model.target, ToBytes(after));
      }
      // And the program's own applier makes exactly the new image of it.
      WriteFile(At("before.bin"), original);
      const Ran applied = Q({"patch", "apply", "before.bin", name, "-o", "applied.bin", "-f"});
      ASSERT_EQ(applied.status, 0) << applied.err;
      EXPECT_EQ(ReadFile(At("applied.bin")), after);
    }
  }
  // No patch from a dry run or a refused insert; a name of no format is a
  // usage error before any work.
  PutSample("img.bin");
  EXPECT_EQ(
      Q({"insert", "img.bin", "0x2000", "edit.txt", "--patch", "dry.bps", "--dry-run"}).status, 0);
  EXPECT_FALSE(Exists(At("dry.bps")));
  WriteFile(At("long.txt"), OverlongEdit());
  EXPECT_EQ(Q({"insert", "img.bin", "0x2000", "long.txt", "--patch", "no.bps"}).status, 1);
  EXPECT_FALSE(Exists(At("no.bps")));
  EXPECT_EQ(Q({"insert", "img.bin", "0x2000", "edit.txt", "--patch", "x.diff"}).status, 2);
  EXPECT_EQ(ReadFile(At("img.bin")), original);
}

}  // namespace
}  // namespace quorvane::test
