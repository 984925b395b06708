#include "quorvane/change_patch.h"

#include <algorithm>

#include "quorvane/errors.h"
#include "quorvane/names.h"
#include "quorvane/outputs.h"
#include "quorvane/stream_bytes.h"

namespace quorvane {

vokt::patch_core::Format PatchFormatFor(const std::string& path, const std::string& format_option) {
  if (format_option == "ips") return vokt::patch_core::Format::IPS;
  if (format_option == "bps") return vokt::patch_core::Format::BPS;
  if (!format_option.empty()) {
    throw UsageError("--format is ips or bps, not \"" + format_option + "\"");
  }
  if (const auto format = vokt::patch_core::FormatFromName(path)) return *format;
  throw UsageError("cannot tell the patch format from " + OutputName(path) +
                   ": name it .ips or .bps, or give --format ips|bps");
}

void CheckChangePatchAllowed(const std::string& path, bool force) {
  if (path == "-") throw UsageError("--patch needs a file name");
  PatchFormatFor(path, "");
  CheckOutputAllowed(path, force);
}

namespace {

// The last byte an IPS record can write: one starting at 0xFFFFFF, 65535
// bytes long.
constexpr std::uint64_t kIpsLastByte = 0xFFFFFF + 0xFFFF - 1;

// How much of the image, from its start, an IPS patch of the change is to be
// made from. The change leaves source and target the same size and equal
// outside the span, so the IPS writer's records, and its refusal of a
// change out of its reach, depend only on the bytes up to the last one the
// change alters; where one lies out of reach, only on those up to the
// first such byte. Either way that is at most kIpsLastByte + 2 bytes.
std::uint64_t IpsPrefix(const UndoRecord& change) {
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < change.Span(); ++i) {
    if (change.NewByte(i) == change.old_bytes[i]) continue;
    const std::uint64_t at = change.offset + i;
    end = at + 1;
    if (at > kIpsLastByte) break;
  }
  return end;
}

// The image is read in pieces of this size: the memory of a BPS patch of a
// change is this, the span (held in the record already) and the patch.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// A run of unchanged bytes at least this long inside the span is a
// SourceRead of its own; a shorter one costs less as part of the new bytes.
constexpr std::size_t kLeastKept = 4;
// A run of one new value at least this long (a fill) is one new byte and a
// TargetCopy from the byte before.
constexpr std::size_t kLeastRun = 8;

// The actions of a BPS patch of one change, written as the target is walked
// from its start. A SourceRead needs no offset (the source and the target
// are the same size, so the same position), and SourceReads in a row are
// joined into one.
class ChangeActions {
 public:
  explicit ChangeActions(Bytes& out) : out_(out) {}

  void Keep(std::uint64_t count) {
    FlushNew();
    kept_ += count;
    at_ += count;
  }
  void New(std::uint8_t byte) {
    FlushKept();
    new_bytes_.push_back(byte);
    ++at_;
  }
  // count more bytes of the value just written, copied from the byte before
  // it.
  void Repeat(std::uint64_t count) {
    FlushNew();
    const std::uint64_t from = at_ - 1;
    vokt::patch_core::AppendBpsNumber(out_, ((count - 1) << 2) | 3);
    const std::uint64_t code =
        from >= target_rel_ ? (from - target_rel_) << 1 : ((target_rel_ - from) << 1) | 1;
    vokt::patch_core::AppendBpsNumber(out_, code);
    target_rel_ = from + count;
    at_ += count;
  }
  void Finish() {
    FlushKept();
    FlushNew();
  }

 private:
  void FlushKept() {
    if (kept_ == 0) return;
    vokt::patch_core::AppendBpsNumber(out_, (kept_ - 1) << 2);
    kept_ = 0;
  }
  void FlushNew() {
    if (new_bytes_.empty()) return;
    vokt::patch_core::AppendBpsNumber(out_, ((new_bytes_.size() - 1) << 2) | 1);
    out_.insert(out_.end(), new_bytes_.begin(), new_bytes_.end());
    new_bytes_.clear();
  }

  Bytes& out_;
  Bytes new_bytes_;
  std::uint64_t kept_ = 0;
  std::uint64_t at_ = 0;
  std::uint64_t target_rel_ = 0;
};

// The BPS patch of the change: the image before the span and after it is
// one SourceRead each; in the span, unchanged stretches are SourceReads,
// runs of one value TargetCopies, and the rest TargetReads. The CRC-32s of
// the image before and after the change come from one pass over the image
// in pieces of kReadPiece bytes. (The patch library's writer, given both
// images whole, may say the same change in other actions, a fill of zeros
// as a SourceCopy from elsewhere in the image; both make the same image.)
Bytes StreamedBpsPatch(const std::string& path, PatchTarget& image, const UndoRecord& change) {
  const std::int64_t length = image.Length();
  const std::uint64_t size = length < 0 ? 0 : static_cast<std::uint64_t>(length);
  const std::size_t span = change.Span();
  if (length < 0 || change.offset > size || span > size - change.offset) {
    throw JobError("cannot read the image to make the patch " + OutputName(path) +
                   "; nothing was written");
  }
  Bytes out = {'B', 'P', 'S', '1'};
  vokt::patch_core::AppendBpsNumber(out, size);
  vokt::patch_core::AppendBpsNumber(out, size);
  vokt::patch_core::AppendBpsNumber(out, 0);  // no metadata

  ChangeActions actions(out);
  actions.Keep(change.offset);
  for (std::size_t i = 0; i < span;) {
    const std::uint8_t value = change.NewByte(i);
    std::size_t same = 0;
    while (i + same < span && change.NewByte(i + same) == change.old_bytes[i + same]) ++same;
    if (same >= kLeastKept) {
      actions.Keep(same);
      i += same;
      continue;
    }
    std::size_t run = 1;
    while (i + run < span && change.NewByte(i + run) == value) ++run;
    actions.New(value);
    if (run >= kLeastRun) {
      actions.Repeat(run - 1);
      i += run;
    } else {
      ++i;
    }
  }
  actions.Keep(size - change.offset - span);
  actions.Finish();

  std::uint32_t before = 0;
  std::uint32_t after = 0;
  Bytes piece;
  for (std::uint64_t at = 0; at < size;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, size - at)));
    if (!image.ReadAt(at, piece.data(), piece.size())) {
      throw JobError("cannot read the image to make the patch " + OutputName(path) +
                     "; nothing was written");
    }
    before = vokt::patch_core::Crc32(before, piece);
    // The span's new bytes over this piece's share of it.
    const std::uint64_t end = at + piece.size();
    const std::uint64_t first = std::max<std::uint64_t>(at, change.offset);
    const std::uint64_t last = std::min<std::uint64_t>(end, change.offset + span);
    for (std::uint64_t p = first; p < last; ++p) {
      piece[static_cast<std::size_t>(p - at)] =
          change.NewByte(static_cast<std::size_t>(p - change.offset));
    }
    after = vokt::patch_core::Crc32(after, piece);
    at = end;
  }
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(before);
  put32(after);
  put32(vokt::patch_core::Crc32(out));
  return out;
}

}  // namespace

Bytes MakeChangePatch(const std::string& path, PatchTarget& image, const UndoRecord& change) {
  const vokt::patch_core::Format format = PatchFormatFor(path, "");
  try {
    if (format == vokt::patch_core::Format::BPS) return StreamedBpsPatch(path, image, change);
  } catch (const std::bad_alloc&) {
    throw JobError("out of memory making the patch " + OutputName(path) + "; nothing was written");
  }
  std::int64_t length = image.Length();
  length = std::min<std::int64_t>(length, static_cast<std::int64_t>(IpsPrefix(change)));
  if (length < 0 || static_cast<std::uint64_t>(length) > SIZE_MAX) {
    throw JobError("cannot read the image whole to make the patch " + OutputName(path) +
                   "; nothing was written");
  }
  try {
    Bytes before(static_cast<std::size_t>(length));
    if (!image.ReadAt(0, before.data(), before.size())) {
      throw JobError("cannot read the image to make the patch " + OutputName(path) +
                     "; nothing was written");
    }
    // The other side of the change, from the record.
    Bytes after = before;
    for (std::size_t i = 0; i < change.Span() && change.offset + i < after.size(); ++i) {
      after[change.offset + i] = change.NewByte(i);
    }
    vokt::patch_core::CreateOptions options;
    options.format = vokt::patch_core::Format::IPS;
    return vokt::patch_core::Create(before, after, options);
  } catch (const vokt::patch_core::Error& e) {
    throw JobError("the patch " + OutputName(path) + " of this change cannot be made: " + e.what() +
                   "; nothing was written");
  } catch (const std::bad_alloc&) {
    throw JobError("out of memory making the patch " + OutputName(path) + "; nothing was written");
  }
}

}  // namespace quorvane
