// The commands' jobs, called as functions: no process, no command line. Each
// works on files in a folder of the test's own and returns what the command
// would report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/build_job.h"
#include "quorvane/errors.h"
#include "quorvane/info_job.h"
#include "quorvane/insert_job.h"
#include "quorvane/pack_job.h"
#include "quorvane/patch_job.h"
#include "quorvane/recover_job.h"
#include "quorvane/scan_job.h"
#include "quorvane/unpack_job.h"
#include "vokt/codec.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error, so comparing the
// result with non-empty bytes also proves that the file is there.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes are on hand for a job called on the next line.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own folder holding img.bin, one packed stream at 0x100 between two runs of
// filler. The members keep what the jobs should give back: plain is the unpacked script, packed
// the stream's length, image the whole file as first written.
class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps apart tests that run at the same time in separate processes. The
    // suite's name is not part of it, so a test here and one in a derived fixture should not share
    // a name.
    folder = fs::temp_directory_path() /
             ("quorvane-jobs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left its folder, and old outputs would upset the
    // tests that expect a file to be absent.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Each line is 24 bytes, so plain is 960 bytes. The digit runs 0 to 6 and starts again, so the
    // text repeats every 168 bytes and packs well.
    for (int i = 0; i < 40; ++i) plain += "line " + std::to_string(i % 7) + ": the ferry waits\n";
    vokt::Codec codec;
    std::vector<std::uint8_t> stream(vokt::PackBound(plain.size()));
    const vokt::Result r =
        codec.Pack(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), stream.data(),
                   stream.size(), vokt::PackMode::Greedy);
    // A fatal failure here skips the test's body, so no test goes on with an empty image.
    ASSERT_TRUE(r.ok());
    packed = r.written;
    // The stream takes the bytes from 0x100 up to 0x100 + packed. The filler on each side differs,
    // so a write that strays out of the stream shows when the whole image is compared.
    image = std::string(0x100, '\x11') +
            std::string(reinterpret_cast<const char*>(stream.data()), r.written) +
            std::string(0x80, '\x22');
    WriteAll(folder / "img.bin", image);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string At(const char* name) const { return (folder / name).string(); }

  fs::path folder;
  std::string plain, image;
  std::size_t packed = 0;
};

TEST_F(Jobs, UnpackWritesTheStreamsBytesAndReportsWhatItWrote) {
  const UnpackRequest request{At("img.bin"), 0x100, At("out.txt"), false};
  Notes notes;
  const UnpackResult result = Unpack(request, notes);
  EXPECT_EQ(ReadAll(folder / "out.txt"), plain);
  EXPECT_EQ(result.unpacked, plain.size());
  EXPECT_EQ(result.packed, packed);
  EXPECT_TRUE(notes.empty());
  const Outcome o = UnpackReport(request, result);
  EXPECT_TRUE(o.files_changed);
  EXPECT_TRUE(o.success_line);
  EXPECT_EQ(o.json.at("unpacked_size"), plain.size());
  EXPECT_NE(o.text.find(std::to_string(plain.size()) + " bytes"), std::string::npos) << o.text;

  // An existing output stays as it is without force; a wrong offset is no
  // stream and leaves no output.
  WriteAll(folder / "out.txt", "keep");
  // out.txt exists by now and the request's last field, force, is false.
  EXPECT_THROW(Unpack(request, notes), JobError);
  EXPECT_EQ(ReadAll(folder / "out.txt"), "keep");
  // 0x10 lies in the 0x11 filler before the stream.
  const UnpackRequest wrong{At("img.bin"), 0x10, At("wrong.txt"), false};
  EXPECT_THROW(Unpack(wrong, notes), JobError);
  EXPECT_FALSE(fs::exists(folder / "wrong.txt"));
  // The default name is vokt's.
  const UnpackResult named = Unpack({At("img.bin"), 0x100, "", false}, notes);
  // An empty output name is filled in from the image and the offset: img.bin at 0x100 becomes
  // img.0100.bin, in the image's folder.
  EXPECT_EQ(named.output, At("img.0100.bin"));
}

TEST_F(Jobs, InfoTellsAGreedyStreamFromAnotherAndFailsWhereNoStreamIs) {
  Notes notes;
  const InfoResult r = DescribeStream({At("img.bin"), 0x100, true}, notes);
  // Holds because SetUp packed the stream with PackMode::Greedy; another mode there could break
  // this.
  EXPECT_TRUE(r.greedy_exact);
  EXPECT_EQ(r.packed, packed);
  EXPECT_EQ(r.unpacked, plain.size());
  EXPECT_LE(r.smallest_size, r.greedy_size);
  EXPECT_FALSE(r.tokens.empty());
  // The listed tokens and the count kept by the walk have to agree.
  EXPECT_EQ(r.tokens.size(), r.walk.tokens);
  const Outcome o = DescribeStreamReport({At("img.bin"), 0x100, true}, r);
  EXPECT_FALSE(o.files_changed);
  EXPECT_EQ(o.json.at("tokens").size(), r.tokens.size());
  EXPECT_THROW(DescribeStream({At("img.bin"), 0x10, false}, notes), JobError);
}

TEST_F(Jobs, APatchMadeAndAppliedGivesTheEditedImageAndChecksItsOriginal) {
  std::string edited = image;
  // One byte changed in place and five added at the end, so the patch has to carry both an edit
  // and a longer file.
  edited[3] = 'X';
  edited += "grown";
  WriteAll(folder / "edited.bin", edited);
  for (const vokt::patch_core::Format format :
       {vokt::patch_core::Format::BPS, vokt::patch_core::Format::IPS}) {
    SCOPED_TRACE(vokt::patch_core::FormatName(format));
    // Both formats use the same file names, so what the BPS round left is removed and cannot pass
    // for the work of the IPS round.
    fs::remove(folder / "p.patch");
    fs::remove(folder / "out.bin");
    const PatchCreateRequest create{At("img.bin"), At("edited.bin"), At("p.patch"), format, "",
                                    false};
    Notes notes;
    const PatchCreateResult made = CreatePatch(create, notes);
    EXPECT_EQ(made.patch_size, fs::file_size(folder / "p.patch"));
    EXPECT_EQ(made.edited_size, edited.size());

    const PatchApplyResult applied =
        ApplyPatch({At("img.bin"), At("p.patch"), At("out.bin"), false}, notes);
    EXPECT_EQ(ReadAll(folder / "out.bin"), edited);
    EXPECT_EQ(applied.format, format);

    // Described against the wrong original: BPS can tell, and says no.
    const PatchInfoRequest info{At("p.patch"), At("edited.bin")};
    const Outcome o = DescribePatchReport(info, DescribePatch(info));
    EXPECT_EQ(o.status, format == vokt::patch_core::Format::BPS ? 1 : 0) << o.text;
    EXPECT_FALSE(o.files_changed);
  }
  // Metadata has no place in IPS: refused before anything is written.
  Notes notes;
  EXPECT_THROW(CreatePatch({At("img.bin"), At("edited.bin"), At("m.ips"),
                            vokt::patch_core::Format::IPS, "v1", false},
                           notes),
               UsageError);
  EXPECT_FALSE(fs::exists(folder / "m.ips"));
}

TEST_F(Jobs, PackGoesOnPastAFailedInputAndListsEveryInputInOrder) {
  WriteAll(folder / "a.txt", plain);
  WriteAll(folder / "empty.txt", "");
  WriteAll(folder / "c.txt", plain + plain);
  PackRequest request;
  // Good and bad inputs alternate, so a failure in the middle has a good input after it: items 0
  // and 3 succeed, 1 and 2 fail.
  request.inputs = {At("a.txt"), At("empty.txt"), At("missing.txt"), At("c.txt")};
  // With several threads the inputs may finish in another order than they were given; the items
  // must still line up with request.inputs by index.
  request.threads = 3;
  Notes notes;
  const PackResult r = PackInputs(request, notes);
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.Failed(), 2u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.items[i].input, request.inputs[i]);
  EXPECT_EQ(r.items[0].output, At("a.cmp.txt"));
  EXPECT_EQ(r.items[0].unpacked, plain.size());
  EXPECT_EQ(r.items[0].packed, fs::file_size(folder / "a.cmp.txt"));
  EXPECT_NE(r.items[1].error.find("is empty"), std::string::npos) << r.items[1].error;
  EXPECT_FALSE(fs::exists(folder / "empty.cmp.txt"));
  EXPECT_NE(r.items[2].error, "");
  EXPECT_TRUE(r.items[3].error.empty());

  const Outcome o = PackReport(request, r);
  // Status 1 and files_changed go together here: two inputs failed, but the other two wrote their
  // outputs.
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.files_changed);
  EXPECT_EQ(o.json.at("failed").size(), 2u);
  ASSERT_FALSE(o.notes.empty());
  EXPECT_NE(o.notes.back().find("2 of 4 inputs failed"), std::string::npos) << o.notes.back();

  // Refused before any work: two inputs to one output, an output that is
  // an input.
  PackRequest twice;
  twice.inputs = {At("a.txt"), At("c.txt")};
  twice.output = At("one.bin");
  EXPECT_THROW(PackInputs(twice, notes), UsageError);
  PackRequest onItself;
  onItself.inputs = {At("a.txt")};
  onItself.output = At("a.txt");
  // With force set, the refusal cannot come from the output already existing; force does not allow
  // an input to be overwritten by its own packed form.
  onItself.force = true;
  EXPECT_THROW(PackInputs(onItself, notes), UsageError);
  EXPECT_EQ(ReadAll(folder / "a.txt"), plain);
}

TEST_F(Jobs, ScanFindsTheStreamExtractsItAndGoesOnPastAnImageItCannotRead) {
  ScanRequest request;
  request.images = {At("img.bin"), At("missing.bin")};
  request.options.threads = 2;
  request.extract = At("x");
  std::uint64_t lastDone = 0;
  Notes notes;
  const ScanResult r = ScanImages(
      request, notes, [&](const std::string& scanned, std::uint64_t done, std::uint64_t total) {
        // The callback must not be called for missing.bin, which has no size to report progress
        // against.
        EXPECT_EQ(scanned, At("img.bin"));
        EXPECT_EQ(total, image.size());
        lastDone = done;
      });
  // The last call reports the whole size, so a progress display ends at its full length.
  EXPECT_EQ(lastDone, image.size());
  ASSERT_EQ(r.images.size(), 1u);
  // Exactly one stream: neither run of filler may be taken for another.
  ASSERT_EQ(r.images[0].scan.streams.size(), 1u);
  EXPECT_EQ(r.images[0].scan.streams[0].offset, 0x100u);
  ASSERT_EQ(r.images[0].extracted.size(), 1u);
  EXPECT_EQ(ReadAll(r.images[0].extracted[0]), plain);
  // An image that cannot be read is left out of images and listed in failed under the path it was
  // given.
  EXPECT_EQ(r.failed, std::vector<std::string>{At("missing.bin")});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("missing.bin"), std::string::npos) << notes[0];

  const Outcome o = ScanReport(request, r);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.files_changed);
  EXPECT_EQ(o.json.at("images").at(0).at("streams").at(0).at("offset"), 0x100u);
}

TEST_F(Jobs, RecoverWithoutAnUndoRecordChangesNothing) {
  const RecoverRequest request{At("img.bin"), 0};
  Notes notes;
  const RecoverResult r = Recover(request, notes);
  EXPECT_FALSE(r.undo_record.has_value());
  const Outcome o = RecoverReport(request, r);
  EXPECT_FALSE(o.files_changed);
  EXPECT_NE(o.text.find("nothing to put back"), std::string::npos);
  EXPECT_EQ(ReadAll(folder / "img.bin"), image);
  EXPECT_THROW(Recover({"-", 0}, notes), UsageError);
}

// A temporary no run holds that still cannot be removed (made immutable
// here) is named in the job's notes, shown as its other notes are, not
// printed by the sweep behind the report's back.
TEST_F(Jobs, ATemporaryThatCannotBeSweptIsNamedInTheJobsNotes) {
  // The name follows the pattern of a temporary for out.bin, so the job that writes out.bin below
  // tries to sweep it.
  const fs::path stuck = folder / ".out.bin.vokt-stuck1";
  WriteAll(stuck, "half an image");
  const std::string chattr = "chattr +i '" + stuck.string() + "' 2>/dev/null";
  if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "needs chattr +i (root, ext4)";
  // Clears the flag when the test's body ends, even by an early return. That comes before
  // TearDown, whose remove_all could not delete an immutable file.
  struct Unfreeze {
    std::string path;
    ~Unfreeze() { (void)std::system(("chattr -i '" + path + "'").c_str()); }
  } unfreeze{stuck.string()};
  Notes notes;
  // The leftover does not stop the job: out.bin is written in full and the trouble is only a note.
  Unpack({At("img.bin"), 0x100, At("out.bin"), false}, notes);
  EXPECT_EQ(ReadAll(folder / "out.bin"), plain);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("warning: \"" + stuck.string() + "\""), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

class BuildJob : public Jobs {
 protected:
  // Writes the script and the manifest afresh on each call, so a later request in the same test
  // replaces the manifest of an earlier one.
  BuildRequest Request(const std::string& manifest) {
    WriteAll(folder / "edit.txt", plain);
    WriteAll(folder / "m.toml", manifest);
    BuildRequest request;
    request.manifest = At("m.toml");
    request.no_cache = true;
    return request;
  }
  // The names are relative and the tests never change the working directory, so they are resolved
  // against the manifest's folder.
  static std::string Manifest(const std::string& output) {
    return "base = \"img.bin\"\noutput = \"" + output +
           "\"\n[[stream]]\noffset = 0x100\n"
           "input = \"edit.txt\"\n";
  }
};

TEST_F(BuildJob, MakesTheImageAndSaysWhatItDid) {
  Notes notes;
  const BuildRequest request = Request(Manifest("out.bin"));
  const BuildResult result = Build(request, notes);
  ASSERT_TRUE(result.problems.empty());
  ASSERT_TRUE(result.unplaced.empty());
  ASSERT_EQ(result.built.size(), 1u);
  const Outcome o = BuildReport(request, result);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.files_changed);
  EXPECT_EQ(o.json["ok"], true);
  // The same script packed the same way: the new image is the base.
  EXPECT_EQ(ReadAll(folder / "out.bin"), image);
  // The repacked stream is as long as the old one, so it stays at its offset.
  EXPECT_EQ(result.built[0].at, 0x100u);
}

TEST_F(BuildJob, ProblemsAndRefusalsWriteNothing) {
  Notes notes;
  // A manifest problem is a result with status 2; the file plan's refusal a
  // usage error.
  const BuildRequest broken = Request("base = \"img.bin\"\noutput = 7\n");
  const BuildResult result = Build(broken, notes);
  EXPECT_FALSE(result.problems.empty());
  EXPECT_EQ(BuildReport(broken, result).status, 2);
  // Here the output would overwrite the stream's own input; the next manifest's output would land
  // outside the manifest's folder.
  EXPECT_THROW(Build(Request(Manifest("edit.txt")), notes), UsageError);
  EXPECT_THROW(Build(Request(Manifest("../out.bin")), notes), UsageError);
  EXPECT_FALSE(fs::exists(folder / "out.bin"));
  EXPECT_EQ(ReadAll(folder / "edit.txt"), plain);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST_F(Jobs, InsertTakesAStreamThatFitsAndReportsOneTooLong) {
  Notes notes;
  WriteAll(folder / "edit.txt", plain);
  InsertRequest request;
  request.image = At("img.bin");
  request.offset = 0x100;
  request.input = At("edit.txt");
  // No output is named, so the image itself is the file written.
  const InsertResult done = Insert(request, notes);
  EXPECT_TRUE(done.fits);
  // The room is just the old stream's length; the 0x22 filler after it is not counted as free
  // space.
  EXPECT_EQ(done.room, packed);
  EXPECT_EQ(ReadAll(folder / "img.bin"), image);  // the same script, packed the same way
  EXPECT_EQ(InsertReport(request, done).status, 0);

  // Twice the script plus a line of new text, 1941 bytes against 960, needs more packed bytes than
  // the old stream took.
  WriteAll(folder / "edit.txt", plain + plain + "and the ferry leaves\n");
  // A stream that is too long is a result with status 1, not an exception, and the image keeps its
  // bytes.
  const InsertResult over = Insert(request, notes);
  EXPECT_FALSE(over.fits);
  EXPECT_GT(over.needed, over.room);
  const Outcome o = InsertReport(request, over);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.json["fits"], false);
  EXPECT_EQ(ReadAll(folder / "img.bin"), image);

  request.patch_output = At("img.ips");
  request.output = At("new.bin");
  request.input = At("img.bin");
  EXPECT_THROW(Insert(request, notes), UsageError);
}

}  // namespace
}  // namespace quorvane
