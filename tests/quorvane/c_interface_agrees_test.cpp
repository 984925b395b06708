// The C interface does what quorvane does: the same scan, the same
// description of a stream, the same patches, byte for byte. Each case runs
// the program and the C calls on the same files and compares the two.
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "vokt.h"
#include "vokt_patch.h"

namespace quorvane::test {
namespace {

// Keeps the sample both as img.bin, for the program, and in memory, for the C calls, so that both
// sides work on the same bytes.
class CInterfaceAgrees : public QuorvaneTest {
 protected:
  void SetUp() override {
    PutSample("img.bin");
    image = SampleImage();
  }
  // The pointer holds only while `image` is not changed, so the patch test edits a copy.
  const unsigned char* Bytes() const {
    return reinterpret_cast<const unsigned char*>(image.data());
  }
  std::string image;
};

TEST_F(CInterfaceAgrees, ScanListsTheStreamsQuorvaneLists) {
  const Ran r = Q({"scan", "img.bin", "--json", "--min-size", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto listed = nlohmann::json::parse(r.out)["images"][0]["streams"];
  // With an empty list the comparison loop below would pass without checking anything.
  ASSERT_FALSE(listed.empty());

  // The 8 must match the --min-size given to the program.
  vokt_scanner* scanner = vokt_scanner_new(8, 0);
  ASSERT_NE(scanner, nullptr);
  ASSERT_EQ(vokt_scanner_feed(scanner, Bytes(), image.size()), VOKT_OK);
  ASSERT_EQ(vokt_scanner_finish(scanner), VOKT_OK);
  std::size_t count = 0;
  // The first call, with no array, only asks for the count; the second fills an array of that
  // size.
  ASSERT_EQ(vokt_scanner_streams(scanner, nullptr, 0, &count), VOKT_OK);
  std::vector<vokt_found> found(count);
  ASSERT_EQ(vokt_scanner_streams(scanner, found.data(), found.size(), &count), VOKT_OK);
  vokt_scanner_free(scanner);

  // Must stop the test on a mismatch, as the loop uses one index for both lists.
  ASSERT_EQ(found.size(), listed.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].offset);
    const auto& j = listed[i];
    EXPECT_EQ(j["offset"], found[i].offset);
    EXPECT_EQ(j["packed_size"], found[i].packed_size);
    EXPECT_EQ(j["unpacked_size"], found[i].unpacked_size);
    EXPECT_EQ(j["tokens"], found[i].tokens);
    EXPECT_EQ(j["confidence"], vokt_level_text(found[i].level));
    EXPECT_EQ(j["repacks_classic"], found[i].confidence == VOKT_REPACKS_CLASSIC);
    // The JSON leaves the key out when it does not apply, so its presence is compared with the
    // flag before its value is read.
    EXPECT_EQ(j.contains("inside"), found[i].nested != 0);
    if (found[i].nested) {
      EXPECT_EQ(j["inside"], found[i].outer);
    }
    EXPECT_EQ(j.contains("cut_short"), found[i].cut_short != 0);
  }
}

TEST_F(CInterfaceAgrees, DescribeSaysWhatInfoSays) {
  // The offsets are hexadecimal without a prefix: "2000" is byte 8192, hence the base 16 below.
  for (const char* offset : {"2000", "0"}) {
    SCOPED_TRACE(offset);
    const Ran r = Q({"info", "img.bin", offset, "--json", "--tokens"});
    const std::size_t at = std::stoul(offset, nullptr, 16);
    vokt_stream_info info;
    // The size passed is all that is left of the image, not the stream's length; the call reports
    // that as `consumed`.
    const int status = vokt_describe_stream(Bytes() + at, image.size() - at, &info);
    // Both may refuse an offset, but they must agree; after a refusal there is no description to
    // compare.
    ASSERT_EQ(r.status == 0, status == VOKT_OK) << r.err << vokt_status_text(status);
    if (status != VOKT_OK) continue;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["packed_size"], info.walk.consumed);
    EXPECT_EQ(j["unpacked_size"], info.walk.unpacked_size);
    EXPECT_EQ(j["header"]["literal_length_field"], info.literal_length_field);
    EXPECT_EQ(j["literal_area"], info.walk.literal_area);
    EXPECT_EQ(j["bit_stream"], info.walk.bit_stream_bytes);
    EXPECT_EQ(j["literal_runs"], info.walk.literal_runs);
    EXPECT_EQ(j["matches"], info.walk.matches);
    EXPECT_EQ(j["match_bytes"], info.walk.match_bytes);
    EXPECT_EQ(j["greedy_exact"], info.greedy_exact != 0);
    EXPECT_EQ(j["greedy_size"], info.greedy_size);
    EXPECT_EQ(j["smallest_size"], info.smallest_size);
    // The first description gives the token count, which sizes the array for the walk that fills
    // it.
    std::vector<vokt_token> tokens(info.walk.tokens);
    vokt_walk walk;
    ASSERT_EQ(
        vokt_walk_stream(Bytes() + at, image.size() - at, &walk, tokens.data(), tokens.size()),
        VOKT_OK);
    ASSERT_EQ(j["tokens"].size(), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(j["tokens"][i]["position"], tokens[i].position);
      EXPECT_EQ(j["tokens"][i]["length"], tokens[i].length);
      EXPECT_EQ(j["tokens"][i]["source"], tokens[i].source);
      EXPECT_EQ(j["tokens"][i]["kind"], tokens[i].kind == VOKT_MATCH ? "match" : "literal");
    }
  }
}

// `context` must point to a vector of vokt_patch_entry. Each entry is copied, so the list can be
// used after the describe call returns.
void CountEntry(void* context, const vokt_patch_entry* entry) {
  static_cast<std::vector<vokt_patch_entry>*>(context)->push_back(*entry);
}

TEST_F(CInterfaceAgrees, PatchesAreTheProgramsByteForByte) {
  std::string edited = image;
  edited.replace(100, 5, "HELLO");
  // The 2000 inserted bytes are a copy of bytes 3000 to 4999 of the sample, and they shift
  // everything after 9000, so the target is longer than the source.
  edited.insert(9000, image.substr(3000, 2000));
  WriteFile(At("edited.bin"), edited);
  const auto* target = reinterpret_cast<const unsigned char*>(edited.data());
  for (const int format : {VOKT_IPS, VOKT_BPS}) {
    const std::string name = format == VOKT_IPS ? "p.ips" : "p.bps";
    SCOPED_TRACE(name);
    Ran r = Q({"patch", "create", "img.bin", "edited.bin", "-o", name});
    ASSERT_EQ(r.status, 0) << r.err;
    vokt_bytes patch{};
    vokt_message message;
    ASSERT_EQ(vokt_patch_create(Bytes(), image.size(), target, edited.size(), format, nullptr, 0,
                                &patch, &message),
              VOKT_OK)
        << message.text;
    const std::string made(reinterpret_cast<const char*>(patch.data), patch.size);
    EXPECT_EQ(made, ReadFile(At(name)));

    // Both rounds write the same out.bin, so the BPS round finds the one the IPS round left.
    r = Q({"patch", "apply", "img.bin", name, "-o", "out.bin", "-f"});
    ASSERT_EQ(r.status, 0) << r.err;
    vokt_bytes out{};
    // Starts at 1 so that the zero expected below must have been written by the call.
    std::uint64_t zeros = 1;
    ASSERT_EQ(
        vokt_patch_apply(Bytes(), image.size(), patch.data, patch.size, 0, &out, &zeros, &message),
        VOKT_OK)
        << message.text;
    EXPECT_EQ(zeros, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size),
              ReadFile(At("out.bin")));
    // Agreeing with the program is not enough: the patch must also give back the edited image.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), edited);

    r = Q({"patch", "info", name, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    vokt_patch_info info;
    std::vector<vokt_patch_entry> entries;
    ASSERT_EQ(vokt_patch_describe(patch.data, patch.size, &info, &CountEntry, &entries, &message),
              VOKT_OK);
    EXPECT_EQ(j["patch_size"], info.patch_size);
    // The two formats name their lists and positions differently in the JSON, while the C call
    // gives one entry type for both.
    const auto& listed = j[format == VOKT_IPS ? "records" : "actions"];
    ASSERT_EQ(listed.size(), entries.size());
    EXPECT_EQ(info.entries, entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(listed[i][format == VOKT_IPS ? "offset" : "at"], entries[i].at);
      EXPECT_EQ(listed[i]["length"], entries[i].length);
    }
    if (format == VOKT_IPS) {
      EXPECT_EQ(j["reach"], info.reach);
    } else {
      EXPECT_EQ(j["target_size"], info.target_size);
      EXPECT_EQ(j["source_size"], info.source_size);
    }
    // Each round gets new buffers from the library, so both are released before the next. Freeing
    // also clears the pointer, as the next check shows.
    vokt_bytes_free(&out);
    vokt_bytes_free(&patch);
    EXPECT_EQ(patch.data, nullptr);
  }
  // A refusal is a status and the program's sentence.
  vokt_bytes out{};
  vokt_message message;
  // sizeof counts the closing NUL, so 13 bytes are passed.
  const unsigned char junk[] = "hello, world";
  EXPECT_EQ(vokt_patch_apply(Bytes(), image.size(), junk, sizeof junk, 0, &out, nullptr, &message),
            VOKT_NOT_A_PATCH);
  EXPECT_NE(std::string(message.text).find("not a patch"), std::string::npos) << message.text;
  // A refused call leaves the output empty, so there is nothing to free here.
  EXPECT_EQ(out.data, nullptr);
}

}  // namespace
}  // namespace quorvane::test
