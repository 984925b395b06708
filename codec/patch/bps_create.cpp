// BPS, writing: finding what the target shares with the source and with
// itself, and saying it in as few actions as the greedy search finds.
//
// The target is walked from its start. At each position the writer asks, in
// this order, what the bytes there continue:
//   1. the source at the same position (SourceRead: one number, no offset);
//      an edited game image is mostly this, and a stretch of 32 bytes or
//      more is taken at once, with no further search;
//   2. the source where the last SourceCopy ended, and the target where the
//      last TargetCopy ended (an offset of 0 costs one byte): data that moved
//      goes on from where it was, after an edit inside it;
//   3. the byte just before (a TargetCopy of distance 1: runs of one value);
//   4. the source and the target seen so far, through two hash indexes.
// Each candidate is measured forward (8 bytes a step) and backward into the
// literal bytes not yet written, and the one that saves the most bytes after
// its action's cost wins; it must save at least two (a match that splits a
// literal run costs one more header). No candidate: the byte becomes part of
// the next TargetRead.
//
// The indexes. The source index holds the position of every 16th source
// byte, keyed by a hash of the 16 bytes there; the target index does the same
// for the stretches of the target that were written as new bytes (what was
// copied from the source is found in the source index already). Every target
// position looks its 16 bytes up in both, so any stretch of 31 bytes or more
// that occurs anywhere in the source (or earlier in the new data) is found:
// it covers a whole indexed 16-byte block, and its start is then reached by
// the backward measure. Moving a 64 KiB block by one byte thus costs two
// actions and a few bytes. A slot holds one position, the last that hashed
// there; a collision loses a candidate, never correctness, since every
// candidate is measured against the bytes.
//
// Cost. Time: one pass to index the source (a hash per 16 bytes), then one
// pass over the target that, where it equals the source, compares 8 bytes a
// step and does nothing else; only where it does not (new or moved data)
// does each position make a handful of lookups. Memory: 4-byte slots, two
// per block rounded up to a power of two (half a byte to a byte for each
// byte indexed), each index at most 2^24 slots (64 MiB); past 128 MiB the blocks
// grow to keep that bound, so long stretches are still found and only short
// ones (below twice the block) may be missed. Source and target themselves
// are only read.
//
// The codec's own match finders (suffix array and hash chains) are built for
// its 64 KiB window and 16-bit positions; they do not reach across images of
// gigabytes, so this index is separate. It shares the codec's word compare.
#include <algorithm>
#include <bit>

#include "codec/byte_ops.h"
#include "codec/patch/formats.h"

namespace vokt::patch_core::detail {
namespace {

constexpr std::size_t kKey = 16;           // bytes hashed per index entry
constexpr std::size_t kMaxSlotBits = 24;   // 64 MiB of 32-bit slots
constexpr std::uint64_t kTakeAtOnce = 32;  // a SourceRead this long ends the search
constexpr std::uint64_t kLeastSaving = 2;

// The common prefix of a and b, up to limit bytes.
std::uint64_t Common(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t limit) {
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
  std::uint64_t done = 0;
  while (done < limit) {
    const auto piece = static_cast<std::uint32_t>(std::min(kPiece, limit - done));
    const std::uint32_t same = CommonPrefix(a + done, b + done, 0, piece);
    done += same;
    if (same < piece) break;
  }
  return done;
}

// Positions of every stride-th byte of one buffer, by the hash of the kKey
// bytes there.
class BlockIndex {
 public:
  explicit BlockIndex(std::uint64_t size) {
    while (size / stride_ > (std::uint64_t{1} << (kMaxSlotBits - 1))) stride_ *= 2;
    std::size_t bits = 10;
    while (bits < kMaxSlotBits && (std::uint64_t{1} << bits) < 2 * (size / stride_)) ++bits;
    shift_ = 64 - static_cast<int>(bits);
    slots_.assign(std::size_t{1} << bits, 0);
  }
  std::uint64_t stride() const { return stride_; }

  // at must be a multiple of the stride, with kKey bytes from it in data.
  void Add(const std::uint8_t* data, std::uint64_t at) {
    slots_[Slot(data + at)] = static_cast<std::uint32_t>(at / stride_ + 1);
  }
  // A position whose kKey bytes may equal key's, or none.
  std::optional<std::uint64_t> Find(const std::uint8_t* key) const {
    const std::uint32_t entry = slots_[Slot(key)];
    if (entry == 0) return std::nullopt;
    return (entry - 1) * stride_;
  }

 private:
  std::size_t Slot(const std::uint8_t* key) const {
    const std::uint64_t a = LoadLE64(key) * 0x9E3779B97F4A7C15ull;
    const std::uint64_t b = LoadLE64(key + 8) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>((a ^ std::rotl(b, 31)) >> shift_);
  }

  std::uint64_t stride_ = kKey;
  int shift_ = 54;
  std::vector<std::uint32_t> slots_;
};

struct Candidate {
  BpsAction action = BpsAction::TargetRead;
  std::uint64_t from = 0;    // where the copy starts, after the backward measure
  std::uint64_t back = 0;    // bytes before the position it covers
  std::uint64_t length = 0;  // back + forward
  std::uint64_t saving = 0;
};

class BpsWriter {
 public:
  BpsWriter(View source, View target)
      : source_(source),
        target_(target),
        source_index_(source.size()),
        target_index_(target.size()) {
    const std::uint64_t stride = source_index_.stride();
    for (std::uint64_t at = 0; at + kKey <= source.size(); at += stride) {
      source_index_.Add(source.data(), at);
    }
  }

  void Run(Bytes& out) {
    out_ = &out;
    const std::uint64_t size = target_.size();
    while (pos_ < size) {
      Candidate best;
      // 1. The source at the same position.
      if (pos_ < source_.size()) {
        Consider(best, BpsAction::SourceRead, pos_);
        if (best.length - best.back >= kTakeAtOnce) {
          Take(best);
          continue;
        }
      }
      // 2. Where the last copies ended.
      if (source_rel_ != pos_ && source_rel_ < source_.size()) {
        Consider(best, BpsAction::SourceCopy, source_rel_);
      }
      if (target_rel_ < pos_) Consider(best, BpsAction::TargetCopy, target_rel_);
      // 3. A run of the byte before.
      if (pos_ > 0) Consider(best, BpsAction::TargetCopy, pos_ - 1);
      // 4. The indexes.
      if (pos_ + kKey <= size) {
        IndexNewBytes();
        const std::uint8_t* key = target_.data() + pos_;
        if (auto at = source_index_.Find(key)) Consider(best, BpsAction::SourceCopy, *at);
        if (auto at = target_index_.Find(key); at && *at < pos_) {
          Consider(best, BpsAction::TargetCopy, *at);
        }
      }
      if (best.saving >= kLeastSaving) {
        Take(best);
      } else {
        ++pos_;
      }
    }
    FlushLiterals(pos_);
  }

 private:
  // Measures a copy of the bytes at `from` of the source or the target (by
  // the action) to the target at pos_, and keeps it in best if it saves more.
  void Consider(Candidate& best, BpsAction action, std::uint64_t from) {
    const bool in_source = action == BpsAction::SourceRead || action == BpsAction::SourceCopy;
    const std::uint8_t* base = in_source ? source_.data() : target_.data();
    // A source copy may run to the source's end; a target copy to the
    // target's, since it may overlap the bytes it writes.
    const std::uint64_t from_end = in_source ? source_.size() : target_.size();
    // At most the target's size, so it fits a size_t.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(target_.size() - pos_, from_end - from));
    const std::uint64_t forward = Common(target_.data() + pos_, base + from, room);
    if (forward == 0) return;
    std::uint64_t back = 0;
    const std::uint64_t literals = pos_ - literal_start_;
    while (back < literals && back < from &&
           target_.data()[pos_ - back - 1] == base[from - back - 1]) {
      ++back;
    }
    Candidate c;
    c.action = action;
    c.from = from - back;
    c.back = back;
    c.length = back + forward;
    const std::uint64_t cost = Cost(c);
    if (c.length <= cost) return;
    c.saving = c.length - cost;
    if (c.saving > best.saving) best = c;
  }

  // The bytes the action takes in the patch.
  std::uint64_t Cost(const Candidate& c) const {
    std::uint64_t cost = NumberLength(((c.length - 1) << 2) | static_cast<std::uint64_t>(c.action));
    if (c.action == BpsAction::SourceCopy) cost += NumberLength(OffsetCode(source_rel_, c.from));
    if (c.action == BpsAction::TargetCopy) cost += NumberLength(OffsetCode(target_rel_, c.from));
    return cost;
  }

  static std::uint64_t OffsetCode(std::uint64_t rel, std::uint64_t to) {
    return to >= rel ? (to - rel) << 1 : ((rel - to) << 1) | 1;
  }

  void Take(const Candidate& c) {
    const std::uint64_t start = pos_ - c.back;
    FlushLiterals(start);
    AppendNumber(*out_, ((c.length - 1) << 2) | static_cast<std::uint64_t>(c.action));
    if (c.action == BpsAction::SourceCopy) {
      AppendNumber(*out_, OffsetCode(source_rel_, c.from));
      source_rel_ = c.from + c.length;
    } else if (c.action == BpsAction::TargetCopy) {
      AppendNumber(*out_, OffsetCode(target_rel_, c.from));
      target_rel_ = c.from + c.length;
    }
    pos_ = start + c.length;
    literal_start_ = pos_;
    // Copied bytes are not indexed: the source index knows them already.
    const std::uint64_t stride = target_index_.stride();
    next_indexed_ = (pos_ + stride - 1) / stride * stride;
  }

  // Writes target[literal_start_, end) as one TargetRead.
  void FlushLiterals(std::uint64_t end) {
    if (end == literal_start_) return;
    AppendNumber(*out_, ((end - literal_start_ - 1) << 2) | 1);
    out_->insert(out_->end(), target_.begin() + static_cast<std::ptrdiff_t>(literal_start_),
                 target_.begin() + static_cast<std::ptrdiff_t>(end));
    literal_start_ = end;
  }

  // Adds the indexed positions of the new bytes up to pos_.
  void IndexNewBytes() {
    const std::uint64_t stride = target_index_.stride();
    for (; next_indexed_ < pos_ && next_indexed_ + kKey <= target_.size();
         next_indexed_ += stride) {
      target_index_.Add(target_.data(), next_indexed_);
    }
  }

  View source_, target_;
  BlockIndex source_index_, target_index_;
  Bytes* out_ = nullptr;
  std::uint64_t pos_ = 0, literal_start_ = 0;
  std::uint64_t source_rel_ = 0, target_rel_ = 0;
  std::uint64_t next_indexed_ = 0;
};

}  // namespace

Bytes CreateBps(View source, View target, const CreateOptions& options) {
  Bytes out = {'B', 'P', 'S', '1'};
  AppendNumber(out, source.size());
  AppendNumber(out, target.size());
  AppendNumber(out, options.metadata.size());
  out.insert(out.end(), options.metadata.begin(), options.metadata.end());
  BpsWriter writer(source, target);
  writer.Run(out);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(Crc32(source));
  put32(Crc32(target));
  put32(Crc32(out));
  return out;
}

}  // namespace vokt::patch_core::detail
