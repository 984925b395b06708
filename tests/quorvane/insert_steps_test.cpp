// The steps of an in-place insert on their own, on an image in memory that
// fails where a test says: the write, the read-back, the roll-back, what a
// span holds, and the record found under another name of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_identity.h"
#include "quorvane/errors.h"
#include "quorvane/insert_steps.h"
#include "quorvane/undo_record.h"
#include "vokt/codec.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// An image in memory. Writes stop, part way, once `writable` bytes have
// been written (a full disk, a file-size limit); a failing flush or read
// fails as asked.
class MemoryImage final : public PatchTarget {
 public:
  explicit MemoryImage(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    if (failReads || position > bytes_.size() || count > bytes_.size() - position) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), count,
                static_cast<std::uint8_t*>(buffer));
    return true;
  }
  bool WriteAt(std::uint64_t position, const void* data, std::size_t count) override {
    if (position > bytes_.size() || count > bytes_.size() - position) return false;
    const std::size_t n = std::min(count, writable);
    std::copy_n(static_cast<const std::uint8_t*>(data), n,
                bytes_.begin() + static_cast<std::ptrdiff_t>(position));
    writable -= n;
    return n == count;
  }
  bool Flush() override { return !failFlush; }

  const Bytes& bytes() const { return bytes_; }
  std::size_t writable = SIZE_MAX;
  bool failFlush = false;
  bool failReads = false;

 private:
  Bytes bytes_;
};

Bytes PackText(const std::string& text) {
  Bytes stream(vokt::PackBound(text.size()));
  const vokt::Result r = vokt::Pack(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                    stream.data(), stream.size(), vokt::PackMode::Greedy);
  stream.resize(r.written);
  return stream;
}

class Steps : public ::testing::Test {
 protected:
  void SetUp() override {
    plain.assign(text.begin(), text.end());
    stream = PackText(text);
    // An image of 0x55 bytes with the room at 0x100.
    image.assign(0x100 + room + 0x100, 0x55);
    for (std::size_t i = 0; i < room; ++i) image[0x100 + i] = static_cast<std::uint8_t>(i * 7);
  }
  // The change that puts the stream at 0x100, filling the room or not.
  UndoRecord Change(bool fill) const {
    UndoRecord c;
    c.offset = 0x100;
    const std::size_t span = fill ? room : stream.size();
    c.old_bytes.assign(image.begin() + 0x100,
                       image.begin() + 0x100 + static_cast<std::ptrdiff_t>(span));
    c.new_bytes = stream;
    c.fill = 0xEE;
    return c;
  }

  const std::string text = "the lanterns went out, and then the lanterns went out again.";
  Bytes plain;
  Bytes stream;
  Bytes image;
  const std::size_t room = 200;
};

TEST_F(Steps, TheNewBytesGoInTheSpanAndNowhereElse) {
  for (const bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "filled" : "stream only");
    MemoryImage img(image);
    const UndoRecord change = Change(fill);
    ASSERT_TRUE(WriteNewBytes(img, change));
    EXPECT_TRUE(ReadBackMatches(img, change, room, plain));
    EXPECT_EQ(StateOfSpan(img, change), SpanState::New);
    for (std::size_t i = 0; i < img.bytes().size(); ++i) {
      const bool inSpan = i >= change.offset && i < change.offset + change.Span();
      const std::uint8_t want = inSpan ? change.NewByte(i - change.offset) : image[i];
      ASSERT_EQ(img.bytes()[i], want) << "byte " << i;
    }
  }
}

TEST_F(Steps, AReadBackThatDiffersIsNoMatch) {
  const UndoRecord change = Change(true);
  const struct {
    const char* what;
    std::size_t at;  // in the span
  } cases[] = {{"the stream's first byte", 0},
               {"the stream's last byte", 0},  // set below
               {"a fill byte", room - 1}};
  for (auto c : cases) {
    if (std::string(c.what) == "the stream's last byte") c.at = stream.size() - 1;
    SCOPED_TRACE(c.what);
    MemoryImage img(image);
    ASSERT_TRUE(WriteNewBytes(img, change));
    const std::uint8_t flipped = static_cast<std::uint8_t>(change.NewByte(c.at) ^ 0x40);
    ASSERT_TRUE(img.WriteAt(change.offset + c.at, &flipped, 1));
    EXPECT_FALSE(ReadBackMatches(img, change, room, plain));
    EXPECT_EQ(StateOfSpan(img, change), SpanState::Foreign);
  }
  // Every byte as written, but the room decodes to other bytes.
  MemoryImage img(image);
  ASSERT_TRUE(WriteNewBytes(img, change));
  Bytes other = plain;
  other.back() ^= 1;
  EXPECT_FALSE(ReadBackMatches(img, change, room, other));
  img.failReads = true;
  EXPECT_FALSE(ReadBackMatches(img, change, room, plain));
}

TEST_F(Steps, ARollBackAfterAWriteCutShortPutsTheOldBytesBack) {
  const UndoRecord change = Change(true);
  for (const std::size_t writable : {std::size_t{0}, std::size_t{1}, room / 2, room}) {
    SCOPED_TRACE(writable);
    MemoryImage img(image);
    img.writable = writable;
    const bool wrote = WriteNewBytes(img, change);
    EXPECT_EQ(wrote, writable >= room);
    img.writable = SIZE_MAX;
    EXPECT_TRUE(RollBack(img, change));
    EXPECT_EQ(img.bytes(), image);
    EXPECT_EQ(StateOfSpan(img, change), SpanState::Old);
  }
  // A write that reports failure but stored the bytes is judged by reading.
  MemoryImage img(image);
  img.failFlush = true;
  EXPECT_FALSE(WriteNewBytes(img, change));
  EXPECT_TRUE(RollBack(img, change));
  // A disk that takes half the old bytes back and no more.
  MemoryImage stuck(image);
  ASSERT_TRUE(WriteNewBytes(stuck, change));
  stuck.writable = room / 2;
  EXPECT_FALSE(RollBack(stuck, change));
  EXPECT_EQ(StateOfSpan(stuck, change), SpanState::Torn);
}

TEST_F(Steps, ASpanIsSeenAsOldNewTornForeignOrUnreadable) {
  const UndoRecord change = Change(true);
  MemoryImage img(image);
  EXPECT_EQ(StateOfSpan(img, change), SpanState::Old);
  img.writable = 10;
  (void)WriteNewBytes(img, change);
  EXPECT_EQ(StateOfSpan(img, change), SpanState::Torn);
  img.writable = SIZE_MAX;
  ASSERT_TRUE(WriteNewBytes(img, change));
  EXPECT_EQ(StateOfSpan(img, change), SpanState::New);
  UndoRecord past = change;
  past.offset = image.size() - room + 1;
  EXPECT_EQ(StateOfSpan(img, past), SpanState::Unreadable);
  img.failReads = true;
  EXPECT_EQ(StateOfSpan(img, change), SpanState::Unreadable);
}

class OnDisk : public Steps {
 protected:
  void SetUp() override {
    Steps::SetUp();
    folder =
        fs::temp_directory_path() /
        ("quorvane-steps-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  static void Put(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  fs::path folder;
};

TEST_F(OnDisk, InsertInPlaceLeavesTheImageNewOrAsItWas) {
  const std::string undo = Path("img.bin.quorvane-undo");
  const UndoRecord change = Change(true);
  {
    MemoryImage img(image);
    InsertInPlace(img, "img.bin", undo, change, room, plain);
    EXPECT_EQ(StateOfSpan(img, change), SpanState::New);
    EXPECT_FALSE(fs::exists(undo));
  }
  {
    // The write fails; the roll-back works.
    MemoryImage img(image);
    img.failFlush = true;
    EXPECT_THROW(InsertInPlace(img, "img.bin", undo, change, room, plain), JobError);
    EXPECT_EQ(img.bytes(), image);
    EXPECT_FALSE(fs::exists(undo));
  }
  {
    // Both fail: the record stays, and puts the image back once the disk
    // works again.
    MemoryImage img(image);
    img.writable = room / 2;
    EXPECT_THROW(InsertInPlace(img, "img.bin", undo, change, room, plain), JobError);
    EXPECT_NE(img.bytes(), image);
    ASSERT_TRUE(fs::exists(undo));
    img.writable = SIZE_MAX;
    EXPECT_EQ(RestoreFromRecord(img, Path("img.bin"), undo), room);
    EXPECT_EQ(img.bytes(), image);
    EXPECT_FALSE(fs::exists(undo));
  }
  {
    // A record that cannot be made: nothing is written.
    MemoryImage img(image);
    Put(undo, {1});
    EXPECT_THROW(InsertInPlace(img, "img.bin", undo, change, room, plain), JobError);
    EXPECT_EQ(img.bytes(), image);
    fs::remove(undo);
  }
}

TEST_F(OnDisk, ARecordIsFoundUnderAnyNameOfItsFileInTheFolder) {
  Put(Path("t.img"), image);
  fs::create_hard_link(Path("t.img"), Path("hl.img"));
  Put(Path("other.img"), image);
  const vokt::platform::TFileIdentity id = vokt::platform::IdentityOfPath(Path("t.img"));
  ASSERT_TRUE(id.known);
  UndoRecord change = Change(false);
  change.device = id.device;
  change.file_index = id.index;

  EXPECT_FALSE(FindUndoRecord(Path("t.img")));
  ASSERT_TRUE(WriteUndoRecordFile(Path("hl.img.quorvane-undo"), change));
  EXPECT_EQ(FindUndoRecord(Path("t.img")), Path("hl.img.quorvane-undo"));
  EXPECT_EQ(FindUndoRecord(Path("hl.img")), Path("hl.img.quorvane-undo"));
  EXPECT_FALSE(FindUndoRecord(Path("other.img")));
  // Its own record first.
  ASSERT_TRUE(WriteUndoRecordFile(Path("t.img.quorvane-undo"), change));
  EXPECT_EQ(FindUndoRecord(Path("t.img")), Path("t.img.quorvane-undo"));
  fs::remove(Path("t.img.quorvane-undo"));
  // The name it was left under now a file of its own: not this file's.
  fs::remove(Path("hl.img"));
  Put(Path("hl.img"), image);
  EXPECT_FALSE(FindUndoRecord(Path("t.img")));
  // Under another name, a record of another file is refused by restore.
  MemoryImage img(image);
  fs::remove(Path("hl.img"));
  change.file_index ^= 1;
  fs::remove(Path("hl.img.quorvane-undo"));
  ASSERT_TRUE(WriteUndoRecordFile(Path("t.img.quorvane-undo"), change));
  EXPECT_THROW(RestoreFromRecord(img, Path("t.img"), Path("t.img.quorvane-undo")), JobError);
  EXPECT_TRUE(fs::exists(Path("t.img.quorvane-undo")));
}

TEST_F(OnDisk, TheRecordKeepsOneCopyOfTheRoomAndItsFixedPartSurvivesACut) {
  UndoRecord change = Change(true);
  change.device = 7;
  change.file_index = 9;
  const Bytes bytes = EncodeUndo(change);
  // The old bytes once, the stream once, not the filled room.
  EXPECT_EQ(bytes.size(), kUndoHeaderSize + room + stream.size() + 8);
  ASSERT_TRUE(WriteUndoRecordFile(Path("r"), change));
  std::ifstream in(Path("r"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), bytes);

  const std::optional<UndoRecord> back = DecodeUndo(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, 7u);
  EXPECT_EQ(back->file_index, 9u);
  EXPECT_EQ(back->fill, 0xEE);
  for (std::size_t i = 0; i < room; ++i) ASSERT_EQ(back->NewByte(i), change.NewByte(i));
  for (const std::size_t cut : {kUndoHeaderSize, bytes.size() / 2, bytes.size() - 1}) {
    Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::optional<UndoHeader> h = DecodeUndoHeader(part);
    ASSERT_TRUE(h) << cut;
    EXPECT_EQ(h->offset, change.offset);
    EXPECT_EQ(h->span, room);
    EXPECT_FALSE(TakeUndo(part));
    EXPECT_EQ(part.size(), cut) << "a refused record is left as it was";
  }
  Bytes whole = bytes;
  EXPECT_TRUE(TakeUndo(whole));
  EXPECT_TRUE(whole.empty());
}

}  // namespace
}  // namespace quorvane
