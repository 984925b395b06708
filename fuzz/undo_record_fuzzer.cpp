// The reader of quorvane's undo record (quorvane/undo_record.h) on any bytes,
// as `quorvane insert` finds a record left beside an image: a crash may have
// cut it anywhere, and anyone may have put a file of that name there.
//
//   * DecodeUndo ends on any bytes and reads only them (an exact-size heap
//     copy, so ASan sees an overrun); what it accepts encodes back to the
//     very same bytes, so nothing in a record is ignored; its fixed part is
//     what DecodeUndoHeader reads, and TakeUndo gives the same record;
//   * a record built from the input's bytes decodes back to itself, and
//     with any one bit changed, cut short anywhere, or a byte longer, is
//     refused: an insert never rolls an image back from a torn or altered
//     record;
//   * RestoreFromRecord, with that record (moved to an offset below 4096)
//     beside an image in memory whose span holds the old bytes, the new
//     ones, a mix of both, a byte of neither, or is cut short, or with the
//     record damaged: it puts the old bytes back and removes the record
//     exactly when the record is whole and every byte of the span is old or
//     new, and otherwise leaves image and record as they were.
//
// Input: the bytes as a record; also, from the same bytes, a record: the
// first 8 bytes its offset, the next ones its identity and fill byte, the
// rest split into the old bytes and a head of new ones no longer than them.
// The last two input bytes pick the bit changed and the place of the cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_check.h"
#include "quorvane/command.h"
#include "quorvane/insert_steps.h"
#include "quorvane/undo_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Equal(const quorvane::UndoRecord& a, const quorvane::UndoRecord& b) {
  return a.offset == b.offset && a.old_bytes == b.old_bytes && a.new_bytes == b.new_bytes &&
         a.fill == b.fill && a.device == b.device && a.file_index == b.file_index;
}

quorvane::UndoRecord RecordFrom(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const auto next = [&](std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes && at < size; ++i) v = v << 8 | data[at++];
    return v;
  };
  quorvane::UndoRecord r;
  r.offset = next(8);
  r.device = next(2);
  r.file_index = next(2);
  r.fill = static_cast<std::uint8_t>(next(1));
  const std::size_t rest = size - at;
  const std::size_t span = rest - rest / 3;
  r.old_bytes.assign(data + at, data + at + span);
  r.new_bytes.assign(data + at + span, data + size);
  return r;
}

// An image in memory.
class MemoryImage final : public quorvane::PatchTarget {
 public:
  explicit MemoryImage(Bytes initial) : bytes(std::move(initial)) {}
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes.size()); }
  bool ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
    if (position > bytes.size() || count > bytes.size() - position) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count,
                static_cast<std::uint8_t*>(buffer));
    return true;
  }
  bool WriteAt(std::uint64_t position, const void* data, std::size_t count) override {
    if (position > bytes.size() || count > bytes.size() - position) return false;
    std::copy_n(static_cast<const std::uint8_t*>(data), count,
                bytes.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
  }
  bool Flush() override { return true; }
  Bytes bytes;
};

// A folder of this process's own for the record files.
const std::string& Folder() {
  static const std::string folder = [] {
    // In memory where there is a tmpfs (records are flushed to their disk),
    // else in /tmp.
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string name = std::string(parent) + "/fuzz_undo_XXXXXX";
      if (mkdtemp(name.data()) != nullptr) return name;
    }
    FUZZ_CHECK(false, "no temporary folder");
    return std::string();
  }();
  return folder;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                 std::fclose(f) == 0,
             "cannot write %s", path.c_str());
}

// What RestoreFromRecord does with `record` beside an image whose span is
// filled as `how` says (and with `damaged` as the record file's bytes when
// given).
void CheckRestore(quorvane::UndoRecord record, std::size_t how, const Bytes& damaged) {
  record.offset %= 4096;
  const std::size_t span = record.Span();
  const auto offset = static_cast<std::size_t>(record.offset);
  const bool cutShort = how % 6 == 4 && span != 0;
  Bytes image(offset + span + (how / 6) % 3, static_cast<std::uint8_t>(how * 37));
  for (std::size_t i = 0; i < span; ++i) {
    std::uint8_t b = record.old_bytes[i];
    switch (how % 6) {
      case 1:
        b = record.NewByte(i);
        break;
      case 2:
        b = ((how >> (i % 8)) & 1) != 0 ? record.NewByte(i) : b;
        break;
      case 3:
        if (i == how % span) {
          while (b == record.old_bytes[i] || b == record.NewByte(i)) ++b;
        }
        break;
      default:
        break;
    }
    image[offset + i] = b;
  }
  if (cutShort) image.resize(offset + span - 1);
  bool allOld = true, foreign = false;
  for (std::size_t i = 0; i < span && !cutShort; ++i) {
    const std::uint8_t b = image[offset + i];
    allOld = allOld && b == record.old_bytes[i];
    foreign = foreign || (b != record.old_bytes[i] && b != record.NewByte(i));
  }
  const bool fine = damaged.empty() && !cutShort && !foreign;
  // A record file shorter than the record's fixed part is what a kill while
  // the record was written leaves, before the image is touched: it is
  // removed, with nothing put back, whatever the image holds.
  const bool headless = !damaged.empty() && damaged.size() < quorvane::kUndoHeaderSize;

  const std::string undo = Folder() + "/image.quorvane-undo";
  WriteFile(undo, damaged.empty() ? quorvane::EncodeUndo(record) : damaged);
  MemoryImage target(image);
  std::size_t putBack = 0;
  bool refused = false;
  try {
    putBack = quorvane::RestoreFromRecord(target, Folder() + "/image", undo);
  } catch (const quorvane::JobError& e) {
    refused = true;
    FUZZ_CHECK(*e.what() != '\0', "a refusal without a text");
  }
  FUZZ_CHECK(refused == !(fine || headless),
             "restore %s a record (how %zu, damaged %d, cut %d, foreign %d)",
             refused ? "refuses" : "takes", how % 6, !damaged.empty(), cutShort, foreign);
  FUZZ_CHECK(Exists(undo) == refused, "the record is %s after a restore that %s",
             Exists(undo) ? "kept" : "gone", refused ? "refused" : "worked");
  if (refused || headless) {
    FUZZ_CHECK(target.bytes == image, "a refused restore changed the image");
    FUZZ_CHECK(putBack == 0, "a record without its fixed part put %zu bytes back", putBack);
  } else {
    Bytes want = image;
    std::copy(record.old_bytes.begin(), record.old_bytes.end(),
              want.begin() + static_cast<std::ptrdiff_t>(offset));
    FUZZ_CHECK(target.bytes == want, "the restore did not put the old bytes back, only them");
    FUZZ_CHECK(putBack == (allOld ? 0 : span), "restore put back %zu of %zu bytes", putBack, span);
  }
  std::remove(undo.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  const std::optional<quorvane::UndoRecord> read = quorvane::DecodeUndo(bytes);
  Bytes taken = bytes;
  const std::optional<quorvane::UndoRecord> took = quorvane::TakeUndo(taken);
  FUZZ_CHECK(read.has_value() == took.has_value() && (!read || Equal(*read, *took)),
             "TakeUndo and DecodeUndo differ");
  FUZZ_CHECK(read ? taken.empty() : taken == bytes, "TakeUndo left %zu of %zu bytes", taken.size(),
             bytes.size());
  if (read) {
    FUZZ_CHECK(read->new_bytes.size() <= read->old_bytes.size(),
               "a record of %zu old bytes and %zu new ones", read->old_bytes.size(),
               read->new_bytes.size());
    FUZZ_CHECK(quorvane::EncodeUndo(*read) == bytes,
               "an accepted record does not encode back to its bytes");
    const std::optional<quorvane::UndoHeader> h = quorvane::DecodeUndoHeader(bytes);
    FUZZ_CHECK(h && h->offset == read->offset && h->span == read->old_bytes.size() &&
                   h->head == read->new_bytes.size() && h->fill == read->fill &&
                   h->device == read->device && h->file_index == read->file_index,
               "the fixed part says otherwise than the record");
  }

  const quorvane::UndoRecord record = RecordFrom(data, size);
  const Bytes encoded = quorvane::EncodeUndo(record);
  const std::optional<quorvane::UndoRecord> back = quorvane::DecodeUndo(encoded);
  FUZZ_CHECK(back.has_value() && Equal(*back, record), "a record does not decode back");

  const std::size_t pick = size >= 2 ? std::size_t{data[size - 2]} << 8 | data[size - 1] : size;
  Bytes changed = encoded;
  const std::size_t at = pick % changed.size();
  changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << (pick % 8)));
  FUZZ_CHECK(!quorvane::DecodeUndo(changed).has_value(), "a record with byte %zu changed is read",
             at);

  const Bytes cut(encoded.begin(),
                  encoded.begin() + static_cast<std::ptrdiff_t>(pick % encoded.size()));
  FUZZ_CHECK(!quorvane::DecodeUndo(cut).has_value(), "a record cut to %zu of %zu bytes is read",
             cut.size(), encoded.size());
  Bytes longer = encoded;
  longer.push_back(0);
  FUZZ_CHECK(!quorvane::DecodeUndo(longer).has_value(), "a record with a byte more is read");

  CheckRestore(record, pick, {});
  const Bytes* spoilt[] = {&changed, &cut, &longer};
  CheckRestore(record, pick / 7, *spoilt[pick % 3]);
  return 0;
}
