// Assembling and verifying the new image (see build_image.h). The check of
// the bytes outside what the build may change walks the sorted list of what
// it may change once, comparing the stretches between with memcmp, so even
// a large image is checked at memory speed.
#include "quorvane/build_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/insert_plan.h"

#include "quorvane/offset_text.h"
#include "quorvane/parallel.h"

namespace quorvane {

namespace {
// Chooses a place for each packed stream, writes the streams and their pointers into a copy of the
// base image, and checks the outcome against the manifest. PlaceBuild has to run first, because it
// sets the `at` that assembly and verification both read. Entry i of the built list belongs to
// entry i of the manifest's streams throughout, and by then each stream's room must be set.
// Assembly and verification share Stays and AlignOf or WrittenLength, so both judge by the same
// rules whether a stream kept its room.
std::string Named(const ManifestStream& s) {
  return "stream \"" + s.name + "\" (line " + std::to_string(s.line) + ")";
}
}  // namespace

namespace {
// The stream in its own room, by the insert fit rule (engine/insert_plan.h).
vokt::engine::RoomFit FitOwnRoom(const ManifestStream& s, const BuiltStream& b) {
  // Clamped so that a 64-bit room cannot wrap to a small number where size_t is narrower.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(*s.room, SIZE_MAX));
  return vokt::engine::FitInRoom(room, b.stream.size(), b.needed, false);
}
}  // namespace

// Being at the old offset is not enough: a stream its own room cannot hold counts as moved even
// there. The test of `s.room` comes before FitOwnRoom, which dereferences it.
bool Stays(const ManifestStream& s, const BuiltStream& b) {
  return b.at == s.offset && s.room && FitOwnRoom(s, b).fits;
}

std::uint64_t AlignOf(const Manifest& m, const ManifestStream& s) {
  return s.align.value_or(m.align);
}

// A moved stream is written whole, while one that stays is written only as far as the fit rule
// says, which may differ from its packed size.
std::size_t WrittenLength(const ManifestStream& s, const BuiltStream& b) {
  if (!Stays(s, b)) return b.stream.size();
  return FitOwnRoom(s, b).stream_bytes;
}

PlacementResult PlaceBuild(const Manifest& m, std::vector<BuiltStream>& built) {
  std::vector<PlacementItem> items;
  for (std::size_t i = 0; i < built.size(); ++i) {
    items.push_back({m.streams[i].offset, *m.streams[i].room, built[i].needed,
                     built[i].stream.size(), AlignOf(m, m.streams[i])});
  }
  std::vector<ByteRange> free;
  for (const FreeRange& f : m.free) free.push_back({f.start, f.end});
  // The callback turns down an address as soon as one of the stream's pointers cannot express it;
  // a stream without pointers accepts any place offered.
  PlacementResult placed =
      PlaceStreams(items, free, m.reuse_rooms, [&](std::size_t i, std::uint64_t at) {
        for (const ManifestPointer& p : m.streams[i].pointers) {
          if (!PointerAddress(*p.format, at, p.base)) return false;
        }
        return true;
      });
  // A stream that got no place keeps the `at` it came with, so the caller has to consult the
  // returned result before assembling.
  for (std::size_t i = 0; i < built.size(); ++i) {
    if (placed.at[i]) built[i].at = *placed.at[i];
  }
  return placed;
}

std::vector<std::uint8_t> AssembleImage(const Manifest& m, const std::vector<std::uint8_t>& base,
                                        const std::vector<BuiltStream>& built) {
  std::vector<std::uint8_t> image = base;
  // Free ranges without a fill value keep the base's bytes wherever no stream lands.
  for (const FreeRange& f : m.free) {
    if (f.fill)
      std::fill(image.begin() + static_cast<std::ptrdiff_t>(f.start),
                image.begin() + static_cast<std::ptrdiff_t>(f.end), *f.fill);
  }
  // Every old room is cleared before any stream is written, as a stream may land in a room another
  // one left. When 80 bytes go into a room of 100, the last 20 keep the fill byte.
  for (const ManifestStream& s : m.streams) {
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(s.offset);
    std::fill(from, from + static_cast<std::ptrdiff_t>(*s.room), m.fill);
  }
  for (std::size_t i = 0; i < built.size(); ++i) {
    const BuiltStream& b = built[i];
    std::copy_n(b.stream.begin(), WrittenLength(m.streams[i], b),
                image.begin() + static_cast<std::ptrdiff_t>(b.at));
  }
  // Pointers follow the fills and the streams, so that neither can overwrite a pointer just
  // written.
  for (std::size_t i = 0; i < built.size(); ++i) {
    for (const ManifestPointer& p : m.streams[i].pointers) {
      // The placement only chose places every pointer reaches.
      const std::optional<std::uint64_t> address = PointerAddress(*p.format, built[i].at, p.base);
      if (address) EncodePointer(*p.format, *address, image.data() + p.at);
    }
  }
  // Last, since the checksums sum what everything above wrote.
  if (m.header) (void)vokt::engine::FixHeader(*m.header, image.data(), image.size());
  return image;
}

// Gathers a message for each failed check instead of stopping at the first; an empty list means
// all held. Only a size mismatch returns early, because the later checks use the same offsets in
// both images.
std::vector<std::string> VerifyImage(const Manifest& m, const std::vector<std::uint8_t>& base,
                                     const std::vector<std::uint8_t>& image,
                                     const std::vector<BuiltStream>& built, unsigned threads) {
  std::vector<std::string> wrong;
  if (image.size() != base.size()) {
    wrong.push_back("the new image has " + std::to_string(image.size()) + " bytes, the base " +
                    std::to_string(base.size()));
    return wrong;
  }
  // Decoding is most of the work: the streams are shared out, and what each
  // finds is kept by index so that the messages come in the manifest's order.
  struct Decoder {
    vokt::Codec codec;
    // Sized for the largest unpacked stream, so one buffer serves for decoding any of them.
    std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(vokt::kMaxUnpackedSize);
  };
  // Chars rather than vector<bool>, whose packed bits would make threads writing neighbouring
  // results race on the same memory.
  std::vector<char> decodes(built.size(), 0);
  ForEachInParallel<Decoder>(built.size(), threads, [&](Decoder& d, std::size_t i) {
    const ManifestStream& s = m.streams[i];
    const BuiltStream& b = built[i];
    const std::size_t given = Stays(s, b) ? static_cast<std::size_t>(*s.room) : b.stream.size();
    // For a stream already marked verified, matching the bytes its decoding needs replaces a
    // second decode. The length tests come first and keep memcmp inside both the packed stream and
    // the image.
    if (b.verified) {
      decodes[i] = b.needed <= std::min(given, b.stream.size()) &&
                   b.needed <= image.size() - b.at &&
                   std::memcmp(b.stream.data(), image.data() + b.at, b.needed) == 0;
      return;
    }
    // The input is cut at the end of the image, and the written length is compared before the
    // contents.
    const vokt::Result r = d.codec.Unpack(image.data() + b.at, std::min(given, image.size() - b.at),
                                          d.plain.data(), d.plain.size());
    decodes[i] = r.ok() && r.written == b.plain.size() &&
                 std::equal(b.plain.begin(), b.plain.end(), d.plain.begin());
  });
  std::vector<ByteRange> changeable;
  for (std::size_t i = 0; i < built.size(); ++i) {
    const ManifestStream& s = m.streams[i];
    const BuiltStream& b = built[i];
    // Only moved streams must meet the alignment; one that stays keeps whatever offset it had. At
    // 0x1234 with a boundary of 16 the remainder is 4, which is reported.
    if (!Stays(s, b) && b.at % AlignOf(m, s) != 0) {
      wrong.push_back(Named(s) + " moved to " + OffsetText(b.at) + ", off its boundary of " +
                      std::to_string(AlignOf(m, s)));
    }
    if (!decodes[i]) {
      wrong.push_back(Named(s) + " does not decode to its input from " + OffsetText(b.at) +
                      " of the new image");
    }
    // The old room may change even when its stream moved away, since assembly fills it. A moved
    // stream's new place is not listed, so landing outside every room and free range shows up as a
    // difference below.
    changeable.push_back({s.offset, s.offset + *s.room});
    for (const ManifestPointer& p : s.pointers) {
      const std::optional<std::uint64_t> address = PointerAddress(*p.format, b.at, p.base);
      // Reads the pointer back from the finished image, so a later write over it is caught too.
      if (!address || DecodePointer(*p.format, image.data() + p.at) != *address) {
        wrong.push_back("the pointer at " + OffsetText(p.at) + " (line " + std::to_string(p.line) +
                        ") does not lead to " + Named(s) + " at " + OffsetText(b.at));
      }
      changeable.push_back({p.at, p.at + p.format->width});
    }
  }
  for (const FreeRange& f : m.free) changeable.push_back({f.start, f.end});
  if (m.header) {
    const std::optional<vokt::engine::HeaderState> header =
        vokt::engine::ReadHeader(*m.header, image.data(), image.size());
    // A header that cannot be read is reported like one whose checksum fails.
    if (!header || !header->holds()) {
      wrong.push_back(std::string("the ") + vokt::engine::HeaderFamilyName(*m.header) +
                      " header checksum of the new image does not hold");
    }
    if (header) {
      for (const vokt::engine::HeaderSum& sum : header->sums) {
        changeable.push_back({sum.at, sum.at + sum.width});
      }
    }
  }
  std::sort(changeable.begin(), changeable.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  // The stretches between what may change must be the base's bytes.
  std::size_t from = 0;
  // Checks from `from` up to `end` and reports only the first differing byte of that stretch.
  // Overlapping or touching ranges leave nothing between them to compare.
  auto compare = [&](std::uint64_t end) {
    const std::size_t to = static_cast<std::size_t>(end);
    if (to > from && std::memcmp(image.data() + from, base.data() + from, to - from) != 0) {
      std::size_t at = from;
      while (image[at] == base[at]) ++at;
      wrong.push_back("the new image differs from the base at " + OffsetText(at) +
                      ", outside every room, free range and pointer");
    }
  };
  for (const ByteRange& r : changeable) {
    compare(r.start);
    // Taking the maximum matters for nested ranges: after 10 to 50, a range of 20 to 30 must leave
    // `from` at 50, or bytes 30 to 50 would be compared although they may change.
    from = std::max(from, static_cast<std::size_t>(r.end));
  }
  // Covers the tail behind the last range, or the whole image when nothing may change.
  compare(image.size());
  return wrong;
}

}  // namespace quorvane
