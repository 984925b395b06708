// The pointer search (the rule is in pointer_search.h): one pass over the
// image for each reading finds the candidates, a walk over each reading's
// candidates finds its runs, and a greedy pass in the order of the rule
// keeps what does not overlap.
#include "engine/pointer_search.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace vokt::engine {

namespace {

struct Candidate {
  std::uint64_t at = 0;
  std::size_t reading = 0;
  std::size_t stream = 0;
};

// A run of one reading's candidates, as indices into the candidate list.
struct Run {
  std::size_t reading = 0;
  std::uint64_t stride = 0;
  std::vector<std::size_t> members;
};

std::size_t Targets(const std::vector<Candidate>& all, const std::vector<std::size_t>& members) {
  std::set<std::size_t> streams;
  for (std::size_t m : members) streams.insert(all[m].stream);
  return streams.size();
}

// Whether the run is a table: `need` entries or more (see LeastEntries), to
// at least kMinTableTargets streams.
bool IsTable(const std::vector<Candidate>& all, const std::vector<std::size_t>& members,
             std::size_t need) {
  return members.size() >= need && Targets(all, members) >= kMinTableTargets;
}

// The entries a run of one reading needs so that chance makes one as long
// less than once in kChanceRuns images of this size: with `addresses` of
// the 2^(8 width) values wanted, each offset matches by chance with the
// odds p = addresses / 2^(8 width), and a run of n at one of the strides
// with p^n. An le16 reading of a large image with many streams below 64 KiB
// needs a few more than kMinTableEntries; wider ones need no more.
std::size_t LeastEntries(std::size_t addresses, unsigned width, std::size_t image_size) {
  constexpr double kChanceRuns = 10000;
  const double p = static_cast<double>(addresses) / std::pow(2.0, 8.0 * width);
  const double starts = static_cast<double>(image_size) * (kMostStride - width + 1);
  std::size_t n = kMinTableEntries;
  for (double chance = starts * std::pow(p, 3.0); chance * kChanceRuns >= 1 && n < 64; ++n) {
    chance *= p;
  }
  return n;
}

// The bytes kept pointers take, as disjoint [start, end) pieces.
class Taken {
 public:
  bool Overlaps(std::uint64_t at, std::uint64_t width) const {
    auto it = pieces_.lower_bound(at + width);
    if (it == pieces_.begin()) return false;
    --it;
    return it->second > at;
  }
  void Add(std::uint64_t at, std::uint64_t width) { pieces_[at] = at + width; }

 private:
  std::map<std::uint64_t, std::uint64_t> pieces_;
};

// Every offset of the image read one way, matched against the streams'
// addresses. A bitmap of the addresses' low 16 bits turns most values away
// before the search.
// Returns how many of the streams the reading can point to. No more than
// kMostPerStream candidates are kept for one stream in one reading: more
// are a byte pattern (a field of zeros reads as the address of a stream at
// offset 0 at every offset), and keeping them all would take memory that
// grows with the image; the rest are counted in `crowded`.
std::size_t Match(std::span<const std::uint8_t> image, std::span<const KnownStream> streams,
                  const PointerReading& reading, std::size_t readingIndex,
                  std::vector<Candidate>& out, std::size_t& crowded) {
  const PointerFormat& format = *reading.format;
  std::vector<std::pair<std::uint64_t, std::size_t>> addresses;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (const auto a = PointerAddress(format, streams[i].offset, reading.base)) {
      addresses.emplace_back(*a, i);
    }
  }
  if (addresses.empty() || image.size() < format.width) return addresses.size();
  std::sort(addresses.begin(), addresses.end());
  std::vector<std::size_t> matches(addresses.size(), 0);
  auto low = std::make_unique<std::bitset<65536>>();
  for (const auto& [address, index] : addresses) low->set(address & 0xFFFF);
  const std::uint64_t least = addresses.front().first, most = addresses.back().first;
  const std::size_t last = image.size() - format.width;
  for (std::size_t at = 0; at <= last; ++at) {
    const std::uint64_t value = DecodePointer(format, image.data() + at);
    if (value < least || value > most || !low->test(value & 0xFFFF)) continue;
    const auto it = std::lower_bound(addresses.begin(), addresses.end(),
                                     std::pair<std::uint64_t, std::size_t>{value, 0});
    if (it == addresses.end() || it->first != value) continue;
    if (++matches[static_cast<std::size_t>(it - addresses.begin())] > kMostPerStream) {
      ++crowded;
      continue;
    }
    out.push_back({at, readingIndex, it->second});
  }
  return addresses.size();
}

// Whether the bytes at [at, at + width) touch a stream.
bool InsideStream(std::span<const KnownStream> sorted, std::uint64_t at, std::uint64_t width) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), at + width,
                             [](const KnownStream& s, std::uint64_t v) { return s.offset < v; });
  if (it == sorted.begin()) return false;
  --it;
  return it->offset + it->length > at;
}

// The tables among one reading's candidates (indices in offset order): from
// each candidate not yet in a run, the stride giving the longest run that is
// a table. The members of runs that are too long to be chance but point to
// too few streams are marked in `pattern`.
std::vector<Run> FindRuns(const std::vector<Candidate>& all, const std::vector<std::size_t>& mine,
                          std::size_t reading, unsigned width, std::size_t need,
                          std::vector<bool>& pattern) {
  std::vector<Run> runs;
  std::map<std::uint64_t, std::size_t> byAt;
  for (std::size_t m : mine) byAt[all[m].at] = m;
  std::set<std::size_t> used;
  for (std::size_t m : mine) {
    if (used.count(m) != 0) continue;
    Run best;
    for (std::uint64_t stride = width; stride <= kMostStride; ++stride) {
      // Runs are walked from their first entry only, so that a field of
      // candidates costs each stride one walk, not one a candidate.
      if (all[m].at >= stride) {
        const auto before = byAt.find(all[m].at - stride);
        if (before != byAt.end() && used.count(before->second) == 0) continue;
      }
      std::vector<std::size_t> members;
      for (std::uint64_t at = all[m].at;; at += stride) {
        const auto it = byAt.find(at);
        if (it == byAt.end() || used.count(it->second) != 0) break;
        members.push_back(it->second);
      }
      if (members.size() > best.members.size() && IsTable(all, members, need)) {
        best = {reading, stride, std::move(members)};
      } else if (members.size() >= need && !IsTable(all, members, need)) {
        for (std::size_t p : members) pattern[p] = true;
      }
    }
    if (best.members.empty()) continue;
    for (std::size_t p : best.members) pattern[p] = false;
    used.insert(best.members.begin(), best.members.end());
    runs.push_back(std::move(best));
  }
  return runs;
}

}  // namespace

std::vector<PointerReading> LikelyReadings(std::uint64_t image_size,
                                           std::span<const std::uint64_t> extra_bases) {
  std::vector<PointerReading> readings;
  const auto add = [&](const PointerFormat& format, std::uint64_t base) {
    for (const PointerReading& r : readings) {
      if (r.format == &format && r.base == base) return;
    }
    // A base the format cannot hold even for offset 0 is no reading.
    if (!PointerAddress(format, 0, base)) return;
    readings.push_back({&format, base});
  };
  for (const PointerFormat& format : PointerFormats()) {
    add(format, 0);
    if (format.width == 4 && format.map == AddressMap::Linear && image_size <= (32u << 20)) {
      add(format, 0x08000000);
    }
    if (format.map == AddressMap::LoRom && image_size <= (4u << 20)) add(format, 0x800000);
    for (std::uint64_t base : extra_bases) add(format, base);
  }
  return readings;
}

PointerSearch FindPointers(std::span<const std::uint8_t> image,
                           std::span<const KnownStream> streams,
                           std::span<const PointerReading> readings) {
  PointerSearch result;
  std::vector<KnownStream> sorted(streams.begin(), streams.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const KnownStream& a, const KnownStream& b) { return a.offset < b.offset; });

  std::vector<Candidate> all;
  std::vector<std::size_t> need(readings.size());
  for (std::size_t r = 0; r < readings.size(); ++r) {
    need[r] = LeastEntries(Match(image, streams, readings[r], r, all, result.chance),
                           readings[r].format->width, image.size());
  }
  result.candidates = all.size();
  std::vector<std::size_t> perStream(streams.size(), 0);
  for (const Candidate& c : all) ++perStream[c.stream];

  // Candidates outside every stream, by reading, in offset order (Match
  // gives each reading's in offset order).
  std::vector<std::vector<std::size_t>> byReading(readings.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!InsideStream(sorted, all[i].at, readings[all[i].reading].format->width)) {
      byReading[all[i].reading].push_back(i);
    }
  }

  const auto width = [&](std::size_t reading) { return readings[reading].format->width; };
  // Tables in the order of the rule: wider, longer, lower.
  const auto before = [&](const Run& a, const Run& b) {
    if (width(a.reading) != width(b.reading)) return width(a.reading) > width(b.reading);
    if (a.members.size() != b.members.size()) return a.members.size() > b.members.size();
    // Zeros around a small value read the same in both byte orders, one
    // byte apart: the run on the boundary of its width is the likelier.
    const bool alignedA = all[a.members.front()].at % width(a.reading) == 0;
    const bool alignedB = all[b.members.front()].at % width(b.reading) == 0;
    if (alignedA != alignedB) return alignedA;
    return all[a.members.front()].at < all[b.members.front()].at;
  };
  std::vector<Run> pending;
  std::vector<bool> pattern(all.size(), false);
  for (std::size_t r = 0; r < readings.size(); ++r) {
    for (Run& run : FindRuns(all, byReading[r], r, width(r), need[r], pattern)) {
      pending.push_back(std::move(run));
    }
  }

  Taken taken;
  std::vector<bool> kept(all.size(), false);
  while (!pending.empty()) {
    const auto it = std::min_element(pending.begin(), pending.end(), before);
    Run run = std::move(*it);
    pending.erase(it);
    const unsigned w = width(run.reading);
    std::vector<std::size_t> intact;
    for (std::size_t m : run.members) {
      if (!taken.Overlaps(all[m].at, w)) intact.push_back(m);
    }
    if (intact.size() == run.members.size()) {
      for (std::size_t m : run.members) {
        taken.Add(all[m].at, w);
        kept[m] = true;
        const Candidate& c = all[m];
        result.pointers.push_back({c.at, c.stream, readings[c.reading], run.members.size(),
                                   all[run.members.front()].at, run.stride, perStream[c.stream]});
      }
      ++result.tables;
      continue;
    }
    // What is left of the run, cut where entries were lost, is judged again.
    std::vector<std::size_t> piece;
    const auto flush = [&] {
      if (IsTable(all, piece, need[run.reading])) {
        pending.push_back({run.reading, run.stride, piece});
      }
      piece.clear();
    };
    for (std::size_t i = 0; i < run.members.size(); ++i) {
      if (i > 0 && !piece.empty() && all[piece.back()].at + run.stride != all[run.members[i]].at) {
        flush();
      }
      if (std::find(intact.begin(), intact.end(), run.members[i]) != intact.end()) {
        piece.push_back(run.members[i]);
      } else {
        flush();
      }
    }
    flush();
  }

  // Lone ones: the trusted first, so that a doubtful one never takes the
  // bytes of a trusted one.
  std::vector<bool> hasTable(readings.size(), false);
  for (const FoundPointer& p : result.pointers) {
    for (std::size_t r = 0; r < readings.size(); ++r) {
      if (readings[r].format == p.reading.format && readings[r].base == p.reading.base) {
        hasTable[r] = true;
      }
    }
  }
  const auto rare = [&](std::size_t m) {
    return image.size() <= (std::uint64_t{1} << (8 * width(all[m].reading))) / 4;
  };
  const auto trusted = [&](std::size_t m) {
    return hasTable[all[m].reading] && rare(m) && !pattern[m];
  };
  std::vector<std::size_t> lone;
  for (const auto& mine : byReading) {
    for (std::size_t m : mine) {
      if (!kept[m]) lone.push_back(m);
    }
  }
  std::sort(lone.begin(), lone.end(), [&](std::size_t a, std::size_t b) {
    const std::size_t ra = all[a].reading, rb = all[b].reading;
    if (trusted(a) != trusted(b)) return trusted(a);
    if (width(ra) != width(rb)) return width(ra) > width(rb);
    return all[a].at < all[b].at;
  });
  for (std::size_t m : lone) {
    const Candidate& c = all[m];
    if (taken.Overlaps(c.at, width(c.reading))) continue;
    if (!rare(m) && !pattern[m]) {
      ++result.chance;
      continue;
    }
    taken.Add(c.at, width(c.reading));
    (trusted(m) ? result.pointers : result.doubtful)
        .push_back({c.at, c.stream, readings[c.reading], 0, 0, 0, perStream[c.stream]});
  }
  const auto byOffset = [](const FoundPointer& a, const FoundPointer& b) { return a.at < b.at; };
  std::sort(result.pointers.begin(), result.pointers.end(), byOffset);
  std::sort(result.doubtful.begin(), result.doubtful.end(), byOffset);
  return result;
}

}  // namespace vokt::engine
