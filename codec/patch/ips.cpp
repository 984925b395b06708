// IPS: records of bytes to write at offsets below 16 MiB.
//
// Writing. The target is compared with the source byte by byte; each stretch
// of differing bytes becomes records, and two stretches closer than a record
// header (5 bytes) are joined, since writing the equal bytes between them
// again is cheaper than a second header. Inside a stretch, 9 or more equal
// bytes in a row become a run record (8 bytes: header, count, value) and the
// rest data records of at most 65535 bytes. Bytes past the source's end are
// all written, equal or not, since the source has none there; a target
// shorter than the source gets the truncation size after the end marker.
// Two places the layout leaves to the writer. A record starts at an offset of
// 3 bytes, at most 0xFFFFFF, and writes at most 65535 bytes, so the last
// byte IPS can reach is 0x100FFFD: a change past 16 MiB is written by a
// record that starts at 0xFFFFFF, and one past 0x100FFFD is refused rather
// than dropped. And a record may not start at 0x454F46, whose offset bytes
// read as "EOF": it starts one byte earlier instead, repeating the target's
// byte there, and goes on as far as a record starting at 0x454F46 would
// have. One pass over the target, no memory but the patch.
//
// Reading. Records are taken one by one until "EOF"; each must lie wholly
// inside the patch, a run must have a count, and after the end marker only
// nothing or exactly the 3-byte truncation size may follow. Applying copies
// the source and writes each record over it, growing the target where a
// record reaches past its end (the gap, if any, reads as zeros); a
// truncation size past the patched end grows it with zeros too, as other
// appliers do, and the caller is told. Past the source, the target never
// passes 16 MiB + 64 KiB. Describing walks the records without keeping them.
#include <algorithm>
#include <cstring>

#include "codec/patch/formats.h"

namespace vokt::patch_core::detail {
namespace {

constexpr std::uint32_t kReach = 0x1000000;     // offsets are 3 bytes
constexpr std::size_t kLastStart = kReach - 1;  // the last offset a record can start at
constexpr std::uint32_t kEofOffset = 0x454F46;  // "EOF" read as an offset
constexpr std::size_t kMaxRecord = 0xFFFF;
constexpr std::size_t kHeader = 5;  // offset and size
constexpr std::size_t kMinRun = 9;  // a run record beats data from here on
constexpr char kMagic[] = "PATCH";

void Put3(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put2(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

[[noreturn]] void FailReach(std::uint64_t offset) {
  Fail(ErrorKind::OutOfReach, "the edited image differs from the original at " + Hex(offset, 6) +
                                  ", past 0x100FFFD, the last byte IPS can reach: make a BPS "
                                  "patch");
}

class IpsWriter {
 public:
  IpsWriter(View source, View target) : source_(source), target_(target) {
    out_.insert(out_.end(), kMagic, kMagic + 5);
  }

  bool Differs(std::size_t i) const { return i >= source_.size() || source_[i] != target_[i]; }

  // Records for target[begin, end).
  void Stretch(std::size_t begin, std::size_t end) {
    std::size_t at = begin;
    while (at < end) {
      if (at >= kReach) {
        // No record starts past 0xFFFFFF, but one starting there reaches on
        // for 65535 bytes: it repeats the target's bytes from there.
        if (at >= kLastStart + kMaxRecord) FailReach(at);
        const std::size_t stop = std::min(end, kLastStart + kMaxRecord);
        Data(kLastStart, stop - kLastStart);
        at = stop;
        continue;
      }
      if (at == kEofOffset) {
        // Start one byte earlier, with the target's byte there, and go on
        // as a data record would: a long run after it gets its own record.
        std::size_t stop = at + 1;
        while (stop < end && stop - (at - 1) < kMaxRecord) {
          const std::size_t next = RunAt(stop, end);
          if (next >= kMinRun) break;
          stop += next;
        }
        stop = std::min({stop, end, at - 1 + kMaxRecord});
        Data(at - 1, stop - (at - 1));
        at = stop;
        continue;
      }
      const std::size_t run = RunAt(at, end);
      if (run >= kMinRun) {
        Run(at, run);
        at += run;
        continue;
      }
      // Data up to the next long run, the stretch's end or the record limit.
      std::size_t stop = at + run;
      while (stop < end && stop - at < kMaxRecord) {
        const std::size_t next = RunAt(stop, end);
        if (next >= kMinRun) break;
        stop += next;
      }
      stop = std::min({stop, end, at + kMaxRecord});
      // A record that would reach 0x454F46 without starting there is fine;
      // the one after it must not start there, which Stretch checks above.
      Data(at, stop - at);
      at = stop;
    }
  }

  Bytes Finish() {
    out_.push_back('E');
    out_.push_back('O');
    out_.push_back('F');
    if (target_.size() < source_.size()) {
      if (target_.size() >= kReach) {
        Fail(ErrorKind::OutOfReach,
             "the edited image is shorter than the original but " + Hex(target_.size()) +
                 " bytes long, a size IPS cannot truncate to: make a BPS patch");
      }
      Put3(out_, static_cast<std::uint32_t>(target_.size()));
    }
    return std::move(out_);
  }

 private:
  // Equal bytes from at on, within end, at most a record's count.
  std::size_t RunAt(std::size_t at, std::size_t end) const {
    std::size_t n = 1;
    while (at + n < end && n < kMaxRecord && target_[at + n] == target_[at]) ++n;
    return n;
  }
  void Data(std::size_t at, std::size_t count) {
    Put3(out_, static_cast<std::uint32_t>(at));
    Put2(out_, count);
    out_.insert(out_.end(), target_.begin() + static_cast<std::ptrdiff_t>(at),
                target_.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  void Run(std::size_t at, std::size_t count) {
    Put3(out_, static_cast<std::uint32_t>(at));
    Put2(out_, 0);
    Put2(out_, count);
    out_.push_back(target_[at]);
  }

  View source_, target_;
  Bytes out_;
};

// Walks the records of an IPS patch, each checked to lie inside it.
template <class OnRecord>
std::optional<std::uint32_t> WalkIps(View patch, OnRecord on_record) {
  if (patch.size() < 5 || std::memcmp(patch.data(), kMagic, 5) != 0) {
    Fail(ErrorKind::NotAPatch, "this is not an IPS patch: it does not start with \"PATCH\"");
  }
  std::size_t at = 5;
  auto need = [&](std::size_t count, const char* what) {
    if (patch.size() - at < count) {
      Fail(ErrorKind::Truncated, std::string("the patch is cut short in ") + what + " at byte " +
                                     Hex(at) + " (it has " + std::to_string(patch.size()) +
                                     " bytes)");
    }
  };
  for (;;) {
    need(3, "a record's offset, before the end marker \"EOF\",");
    if (std::memcmp(patch.data() + at, "EOF", 3) == 0) break;
    IpsRecord record;
    record.offset =
        std::uint32_t{patch[at]} << 16 | std::uint32_t{patch[at + 1]} << 8 | patch[at + 2];
    at += 3;
    need(2, "a record's size");
    record.length = std::uint32_t{patch[at]} << 8 | patch[at + 1];
    at += 2;
    std::size_t data_at = at;
    if (record.length == 0) {
      need(3, "a run record");
      record.run = true;
      record.length = std::uint32_t{patch[at]} << 8 | patch[at + 1];
      record.run_value = patch[at + 2];
      if (record.length == 0) {
        Fail(ErrorKind::Malformed, "the run record at byte " + Hex(at - 5) + " has a count of 0");
      }
      at += 3;
    } else {
      need(record.length, "a record's data");
      at += record.length;
    }
    on_record(record, data_at);
  }
  at += 3;
  const std::size_t rest = patch.size() - at;
  if (rest == 0) return std::nullopt;
  if (rest == 3) {
    return std::uint32_t{patch[at]} << 16 | std::uint32_t{patch[at + 1]} << 8 | patch[at + 2];
  }
  Fail(ErrorKind::Malformed, std::to_string(rest) +
                                 " bytes follow the end marker \"EOF\", where only nothing or a "
                                 "3-byte truncation size may be (a record at offset 0x454F46 "
                                 "reads as the end marker)");
}

}  // namespace

Bytes CreateIps(View source, View target, const CreateOptions& options) {
  if (!options.metadata.empty()) {
    Fail(ErrorKind::BadArgument, "IPS has no place for metadata: make a BPS patch");
  }
  IpsWriter writer(source, target);
  std::size_t i = 0;
  while (i < target.size()) {
    if (!writer.Differs(i)) {
      ++i;
      continue;
    }
    // A stretch of differing bytes, joined with the next one while the equal
    // bytes between them cost less than a header.
    const std::size_t begin = i;
    std::size_t end = i + 1;
    for (;;) {
      while (end < target.size() && writer.Differs(end)) ++end;
      std::size_t next = end;
      while (next < target.size() && next - end < kHeader && !writer.Differs(next)) ++next;
      if (next < target.size() && next - end < kHeader) {
        end = next;
        continue;
      }
      break;
    }
    writer.Stretch(begin, end);
    i = end;
  }
  return writer.Finish();
}

Bytes ApplyIps(View source, View patch, const ApplyOptions& options, ApplyNotes* notes) {
  Bytes out(source.begin(), source.end());
  auto check_size = [&](std::uint64_t size) {
    if (size > options.max_target_size) {
      Fail(ErrorKind::TooLarge, "the patched image would be " + std::to_string(size) +
                                    " bytes, more than the limit of " +
                                    std::to_string(options.max_target_size));
    }
  };
  check_size(out.size());
  const std::optional<std::uint32_t> truncate_to =
      WalkIps(patch, [&](const IpsRecord& record, std::size_t data_at) {
        const std::size_t end = std::size_t{record.offset} + record.length;
        if (end > out.size()) {
          check_size(end);
          out.resize(end);
        }
        std::uint8_t* to = out.data() + record.offset;
        if (record.run) {
          std::memset(to, record.run_value, record.length);
        } else {
          std::memcpy(to, patch.data() + data_at, record.length);
        }
      });
  if (truncate_to) {
    if (*truncate_to > out.size() && notes != nullptr) {
      notes->zeros_added = *truncate_to - out.size();
    }
    check_size(*truncate_to);
    out.resize(*truncate_to);
  }
  return out;
}

Description DescribeIps(View patch, PatchVisitor* visitor) {
  Description d;
  d.format = Format::IPS;
  d.patch_size = patch.size();
  d.truncate_to = WalkIps(patch, [&](const IpsRecord& record, std::size_t) {
    ++d.entries;
    if (visitor != nullptr) visitor->Record(record);
    d.reach = std::max<std::uint64_t>(d.reach, std::uint64_t{record.offset} + record.length);
  });
  return d;
}

}  // namespace vokt::patch_core::detail
