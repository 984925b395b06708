// The patch of one insert's change: a patch that turns the old image into
// the new one (held against the independent BPS applier too); for IPS the
// same bytes the patch library makes from the whole old and new images, and
// no read of the image past the last byte the change alters; for BPS the
// image read in bounded pieces, never whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quorvane/change_patch.h"
#include "quorvane/errors.h"
#include "quorvane/insert_steps.h"
#include "quorvane/undo_record.h"
#include "models/bps_model.h"
#include "codec/patch/patch_core.h"

namespace quorvane {
namespace {

// An image in memory that remembers how far into it it was read.
class ReadImage final : public PatchTarget {
 public:
  explicit ReadImage(const Bytes& bytes) : bytes_(bytes) {}
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    if (position > bytes_.size() || count > bytes_.size() - position) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), count,
                static_cast<std::uint8_t*>(buffer));
    if (count > 0) furthest = std::max<std::uint64_t>(furthest, position + count);
    largest = std::max(largest, count);
    return true;
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t) override { return false; }
  bool Flush() override { return true; }

  std::uint64_t furthest = 0;
  std::size_t largest = 0;  // the most bytes one read asked for

 private:
  const Bytes& bytes_;
};

// An image of `size` bytes that repeats "EOF" and a few other bytes, so
// that runs, data records and the marker's look-alikes all occur in it.
Bytes MarkedImage(std::size_t size) {
  static const std::uint8_t kPattern[] = {'E',  'O',  'F',  0x00, 0x00, 0x00, 0x7A, 'E',  'O',
                                          'F',  0x45, 0x4F, 0x46, 0x13, 0x13, 0x13, 0x13, 0x13,
                                          0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x02};
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = kPattern[i % sizeof kPattern];
  return image;
}

struct Case {
  const char* name;
  std::size_t image_size;
  std::uint64_t offset;
  std::size_t span;
  std::size_t new_count;  // new bytes; the rest of the span is the fill
  std::uint8_t fill;
};

UndoRecord ChangeOf(const Bytes& image, const Case& c) {
  UndoRecord change;
  change.offset = c.offset;
  change.old_bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(c.offset),
                          image.begin() + static_cast<std::ptrdiff_t>(c.offset + c.span));
  for (std::size_t i = 0; i < c.new_count; ++i) {
    // New bytes that sometimes equal the old ones, so the span has holes.
    change.new_bytes.push_back(i % 11 == 3 ? change.old_bytes[i]
                                           : static_cast<std::uint8_t>(0xC0 + i % 7));
  }
  change.fill = c.fill;
  return change;
}

Bytes Changed(Bytes image, const UndoRecord& change) {
  for (std::size_t i = 0; i < change.Span(); ++i) image[change.offset + i] = change.NewByte(i);
  return image;
}

constexpr std::size_t kSmall = 4096;
constexpr std::size_t kLarge = 0x1000000 + 0x30000;  // past IPS's reach
constexpr std::uint64_t kIpsEnd = 0x100FFFE;         // the first byte IPS cannot reach

const Case kCases[] = {
    {"at the start", kSmall, 0, 40, 40, 0},
    {"in the middle", kSmall, 1000, 300, 120, 0xEE},
    {"at the end", kSmall, kSmall - 64, 64, 64, 0},
    {"with a fill of the image's own bytes", kSmall, 2000, 500, 30, 0x13},
    {"with a fill only", kSmall, 100, 90, 0, 0x00},
    {"that changes nothing", kSmall, 30, 20, 0, 0x00},
    {"at the offset that reads as the end marker", kLarge, 0x454F46, 200, 200, 0},
    {"just before that offset", kLarge, 0x454F40, 30, 10, 0x99},
    {"across 16 MiB", kLarge, 0xFFFFF0, 0x200, 0x80, 0x5A},
    {"up to the last byte IPS reaches", kLarge, 0x100FF00, 0xFE, 0xFE, 0},
    {"with a long fill ending the image", kLarge, kLarge - 0x20000, 0x20000, 5, 0x13},
};

TEST(ChangePatch, IsThePatchOfTheWholeImagesAndMakesTheNewImage) {
  Bytes large = MarkedImage(kLarge);
  const Bytes small = MarkedImage(kSmall);
  for (const Case& c : kCases) {
    for (const char* path : {"change.ips", "change.bps"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + path);
      const bool ips = std::string(path).ends_with(".ips");
      if (ips && c.offset + c.span > kIpsEnd) continue;  // the next test's
      const Bytes& image = c.image_size == kLarge ? large : small;
      const UndoRecord change = ChangeOf(image, c);
      const Bytes after = Changed(image, change);
      ReadImage read(image);
      const Bytes patch = MakeChangePatch(path, read, change);

      EXPECT_EQ(vokt::patch_core::Apply(image, patch), after);
      if (ips) {
        vokt::patch_core::CreateOptions options;
        options.format = vokt::patch_core::Format::IPS;
        EXPECT_EQ(patch, vokt::patch_core::Create(image, after, options));
        std::uint64_t lastChanged = 0;
        for (std::size_t i = 0; i < change.Span(); ++i) {
          if (change.NewByte(i) != change.old_bytes[i]) lastChanged = change.offset + i + 1;
        }
        EXPECT_LE(read.furthest, lastChanged);
      } else {
        if (c.image_size == kSmall) {  // the model's bitwise CRC-32 is slow on the large
          const vokt::model::BpsModelResult model = vokt::model::ApplyBpsModel(image, patch);
          EXPECT_TRUE(model.ok) << model.refusal;
          EXPECT_TRUE(model.target == after);
        }
        // Never more than a piece at a time, and no larger than the change
        // needs: header, footer, the new bytes, and codes for the fill.
        EXPECT_LE(read.largest, std::size_t{1} << 20);
        EXPECT_LE(patch.size(), 64 + c.new_count + (c.span - c.new_count) / 4);
      }
    }
  }
}

TEST(ChangePatch, AnIpsChangeOutOfReachFailsAsTheWholeImagesWould) {
  const Bytes image = MarkedImage(kLarge);
  // A change that starts in reach and one wholly past it.
  for (const std::uint64_t offset : {std::uint64_t{0x100FFF0}, std::uint64_t{0x1020000}}) {
    SCOPED_TRACE(offset);
    const Case c{"", kLarge, offset, 64, 64, 0};
    const UndoRecord change = ChangeOf(image, c);
    std::string want;
    try {
      vokt::patch_core::CreateOptions options;
      options.format = vokt::patch_core::Format::IPS;
      vokt::patch_core::Create(image, Changed(image, change), options);
      FAIL() << "the whole images made an IPS patch";
    } catch (const vokt::patch_core::Error& e) {
      want = e.what();
    }
    ReadImage read(image);
    try {
      MakeChangePatch("change.ips", read, change);
      FAIL() << "a patch out of reach was made";
    } catch (const JobError& e) {
      EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
    }
    EXPECT_LE(read.furthest, offset + 64);
  }
}

}  // namespace
}  // namespace quorvane
