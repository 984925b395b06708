// quorvane info: the figures of a stream, checked against the codec, and a
// token listing that must rebuild the stream's bytes.
#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace quorvane::test {
namespace {

using Info = QuorvaneTest;

// An image holding the stream at 0x40, with other bytes around it.
std::string ImageWith(const std::string& stream) {
  return Noise(0x40, 3) + stream + Noise(0x40, 4);
}

TEST_F(Info, ReportsWhatTheCodecSeesAndListsTokensThatRebuildTheBytes) {
  const std::string script = SampleScript();
  const struct {
    const char* what;
    std::string image;
    std::size_t offset;
    std::string plain;
  } cases[] = {
      {"sample", SampleImage(), kSampleOffset, script},
      {"greedy stream", ImageWith(PackWith("ABCDABCDXYXYXYABCD", vokt::PackMode::Greedy)), 0x40,
       "ABCDABCDXYXYXYABCD"},
      {"smallest stream", ImageWith(PackWith(script, vokt::PackMode::Smallest)), 0x40, script},
      {"one byte", ImageWith(PackWith("Z", vokt::PackMode::Greedy)), 0x40, "Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("img.bin"), c.image);
    const std::string offset = "0x" + [&] {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%zX", c.offset);
      return std::string(buf);
    }();
    const Ran r = Q({"info", "img.bin", offset, "--json", "--tokens"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json j = nlohmann::json::parse(r.out);
    const std::string stream = c.image.substr(c.offset);
    const std::string greedy = PackWith(c.plain, vokt::PackMode::Greedy);
    const std::size_t consumed = UnpackAt(c.image, c.offset).consumed;
    EXPECT_EQ(j["offset"].get<std::size_t>(), c.offset);
    EXPECT_EQ(j["packed_size"].get<std::size_t>(), consumed);
    EXPECT_EQ(j["unpacked_size"].get<std::size_t>(), c.plain.size());
    EXPECT_EQ(j["header"]["unpacked_size"].get<std::size_t>(), c.plain.size());
    EXPECT_EQ(j["greedy_size"].get<std::size_t>(), greedy.size());
    EXPECT_EQ(j["smallest_size"].get<std::size_t>(),
              PackWith(c.plain, vokt::PackMode::Smallest).size());
    EXPECT_EQ(
        j["greedy_exact"].get<bool>(),
        stream.compare(0, consumed, greedy, 0, consumed) == 0 && ReadLength(greedy) == consumed);
    const std::size_t field = j["header"]["literal_length_field"];
    EXPECT_EQ(field, (std::size_t{static_cast<unsigned char>(stream[2])} << 8) |
                         static_cast<unsigned char>(stream[3]));
    EXPECT_EQ(j["literal_area"].get<std::size_t>(), field - 2);
    EXPECT_EQ(4 + j["literal_area"].get<std::size_t>() + j["bit_stream"].get<std::size_t>(),
              consumed);

    // Replaying the tokens over the stream's bytes gives the unpacked bytes.
    std::string rebuilt;
    std::size_t runs = 0;
    std::size_t matches = 0;
    for (const auto& t : j["tokens"]) {
      EXPECT_EQ(t["position"].get<std::size_t>(), rebuilt.size());
      const std::size_t from = t["source"];
      const std::size_t n = t["length"];
      if (t["kind"] == "literal") {
        ++runs;
        rebuilt += stream.substr(from, n);
      } else {
        ++matches;
        ASSERT_EQ(t["kind"], "match");
        ASSERT_LT(from, rebuilt.size());
        for (std::size_t i = 0; i < n; ++i) rebuilt += rebuilt[from + i];
      }
    }
    EXPECT_EQ(rebuilt, c.plain);
    EXPECT_EQ(j["literal_runs"].get<std::size_t>(), runs);
    EXPECT_EQ(j["matches"].get<std::size_t>(), matches);

    // The text form says the same, one line per token.
    const Ran text = Q({"info", "img.bin", offset, "--tokens"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("packed size:     " + std::to_string(consumed) + " bytes"),
              std::string::npos)
        << text.out;
    // The literal length field is explained where the area is given.
    EXPECT_NE(
        text.out.find("literal area:    " + std::to_string(field - 2) +
                      " bytes from offset 4 (the literal length field, " + std::to_string(field) +
                      ", is the area plus 2; the bit stream starts at " +
                      std::to_string(field + 2) + ")\n"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(j["greedy_exact"].get<bool>() ? "is exactly what the greedy"
                                                          : "is not what the greedy"),
              std::string::npos);
    std::size_t tokenLines = 0;
    for (std::size_t at = 0; (at = text.out.find("  stream ", at)) != std::string::npos; ++at) {
      ++tokenLines;
    }
    for (std::size_t at = 0; (at = text.out.find("  output ", at)) != std::string::npos; ++at) {
      ++tokenLines;
    }
    EXPECT_EQ(tokenLines, runs + matches);
  }
}

TEST_F(Info, ReadsStandardInputAndRefusesWrongOffsets) {
  const Ran piped = Q({"info", "-", "2000", "--json"}, WithStdin(SampleImage()));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(nlohmann::json::parse(piped.out)["unpacked_size"].get<std::size_t>(),
            SampleScript().size());

  PutSample();
  // A stream that decodes but breaks the rules: a match from a byte not yet
  // written (run of 1, then at output length 1 a match from position 1).
  WriteFile(At("odd.bin"), std::string("\x00\x04\x00\x03\x41\xE0", 6));
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"info", "img.bin", "6000"}, "past its end"},
      {{"info", "img.bin", "10"}, "check the offset"},
      {{"info", "img.bin", "5FFE"}, "check the offset"},
      {{"info", "odd.bin", "0"}, "breaks the format's rules"},
      {{"info", "none.bin", "0"}, "\"none.bin\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const Ran r = Q(c.args);
    EXPECT_TRUE(Refused(r, c.says));
  }
}

// pack, scan and info state one stream's size alike: the bytes decoding
// reads, and, where the stream has a final byte that holds only the
// trailing bit (80, never read), its length with that byte. The JSON keeps
// what each key counted before and says the other count beside it.
TEST_F(Info, PackScanAndInfoStateTheSameSizeOfAStream) {
  // Packed greedy, "ABBA..." ends with a match whose trailing bit begins a
  // new byte; the sample's script does not.
  const struct {
    const char* what;
    std::string plain;
    bool keep_final_byte;  // the image holds the packed stream whole
  } cases[] = {
      {"a final byte for the trailing bit", "ABBAAABBBBABBABABBBABBBA", true},
      {"that byte not in the image", "ABBAAABBBBABBABABBBABBBA", false},
      {"no such byte", SampleScript(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("plain.bin"), c.plain);
    const Ran packed = Q({"pack", "plain.bin", "-o", "s.bin", "-f"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string stream = ReadFile(At("s.bin"));
    const std::size_t read = ReadLength(stream);
    const std::size_t written = stream.size();
    const std::size_t there = c.keep_final_byte ? written : read;
    const auto sizeText = [](std::size_t r, std::size_t w) {
      return std::to_string(r) + " bytes" +
             (w > r ? " (" + std::to_string(w) +
                          " with the final byte that holds only the "
                          "trailing bit)"
                    : "");
    };
    EXPECT_NE(packed.out.find("stream of " + sizeText(read, written) + ": \"s.bin\""),
              std::string::npos)
        << packed.out;
    const nlohmann::json pj = nlohmann::json::parse(
        Q({"pack", "plain.bin", "-o", "s.bin", "-f", "--json"}).out)["inputs"][0];
    EXPECT_EQ(pj["packed"].get<std::size_t>(), written);
    EXPECT_EQ(pj["packed_read"].get<std::size_t>(), read);

    WriteFile(At("img.bin"),
              std::string(0x40, '\0') + stream.substr(0, there) + std::string(0x40, '\0'));
    const Ran info = Q({"info", "img.bin", "40"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("packed size:     " + sizeText(read, there) + "\n"), std::string::npos)
        << info.out;
    const nlohmann::json ij = nlohmann::json::parse(Q({"info", "img.bin", "40", "--json"}).out);
    EXPECT_EQ(ij["packed_size"].get<std::size_t>(), read);
    EXPECT_EQ(ij["packed_size_written"].get<std::size_t>(), there);
    EXPECT_EQ(ij["greedy_size"].get<std::size_t>(), written);
    EXPECT_EQ(ij["greedy_read"].get<std::size_t>(), read);

    const Ran scan = Q({"scan", "img.bin", "--min-size", "1"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::string cell = std::to_string(read) + (there > read ? "+1" : "");
    EXPECT_NE(scan.out.find("0x0040  " + std::string(8 - cell.size(), ' ') + cell + "  "),
              std::string::npos)
        << scan.out;
    EXPECT_EQ(scan.out.find("  " + cell + ": " + sizeText(read, there) + "\n") != std::string::npos,
              there > read)
        << scan.out;
    // insert says it of the stream it puts in the room (its final byte left
    // out when the room ends before it).
    const Ran inserted = Q({"insert", "img.bin", "40", "plain.bin", "--dry-run"});
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_NE(inserted.out.find("greedy stream of " + sizeText(read, written) +
                                " into the room of " + std::to_string(read) + " bytes at 0x0040"),
              std::string::npos)
        << inserted.out;
    EXPECT_EQ(
        inserted.out.find("its final byte, which no decoder reads, left out") != std::string::npos,
        written > read)
        << inserted.out;
    const nlohmann::json sj =
        nlohmann::json::parse(Q({"scan", "img.bin", "--min-size", "1", "--json"}).out);
    const nlohmann::json& found = sj["images"][0]["streams"][0];
    EXPECT_EQ(found["packed_size"].get<std::size_t>(), read);
    EXPECT_EQ(found["packed_size_written"].get<std::size_t>(), there);
  }
}
}  // namespace
}  // namespace quorvane::test
