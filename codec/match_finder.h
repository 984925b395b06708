// The match search of the encoder, answered one position at a time.
//
// The encoder asks for the match only at the positions it stops at (literal
// positions and match starts), and in non-decreasing order. TMatchFinder
// answers those, and only those, exactly (see match_candidate.h for what the
// format defines as "the" match); how it does so is in match_finder.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/match_candidate.h"
#include "codec/suffix_match_finder.h"

namespace vokt {

class TMatchFinder {
 public:
  // The key lengths of the hash chains, shortest first; the first is the
  // shortest usable match. Every length up to 6 has its own key, since most
  // matches in text and code are that short and a key of exactly L + 1 bytes
  // answers "is there a longer one" at once; longer keys are spaced wider.
  // All but the first come into use only where the walks earn their linking
  // (match_finder.cpp).
  static constexpr std::size_t kLevels = 9;
  static constexpr std::uint32_t kKeyLength[kLevels] = {3, 4, 5, 6, 8, 12, 16, 32, 64};

  // How much chain work a search may have spent when it asks for position p
  // before it hands the rest of its positions to the suffix array:
  // PerPosition units for each position up to p, plus Slack. One unit is one
  // chain member visited, or 8 bytes compared.
  static constexpr std::uint32_t kWorkPerPosition = 4;
  static constexpr std::uint32_t kWorkSlack = 4096;

  // Begins a search over Src[0..Size). Src must stay valid and unchanged
  // until the last At of this search. Memory is linear in Size and is kept
  // for the next search; failure to get it is std::bad_alloc.
  void Start(const std::uint8_t* Src, std::uint16_t Size);

  // The match at position p < Size. Promise of the caller: within one search
  // the positions asked never decrease (the same one may be asked again).
  // The work of a whole search is at most linear in Size: the allowance
  // above, then the suffix array's.
  TMatchCandidate At(std::uint16_t p);

  // Sets the work allowance of the searches that follow (tests set small
  // ones to move the hand-over to the suffix array to chosen places).
  void SetWorkLimit(std::uint32_t PerPosition, std::uint32_t Slack) {
    FPerPosition = PerPosition;
    FSlack = Slack;
  }

  // Whether the current search has handed over to the suffix array.
  bool Indexed() const { return FIndexed; }
  // Whether its walks have taken the chains of kKeyLength[Level] so far.
  bool KeyInUse(std::size_t Level) const { return FInUse[Level]; }

  // The head-table entry that the kKeyLength[Level] bytes at Key fall into in
  // a search over Size bytes. Tests and the benchmark use it to build inputs
  // whose keys collide.
  static std::uint32_t Bucket(std::size_t Level, const std::uint8_t* Key, std::uint16_t Size);

 private:
  TMatchCandidate Walk(std::uint32_t p, bool& outOfWork);
  std::size_t InUse(std::size_t level, std::uint32_t p);
  // Links the positions below upto (and a stretch ahead) into the chain of
  // level; the heads are cleared first if this search has not used it yet.
  void Link(std::size_t level, std::uint32_t upto);
  // The chain behind position at: the newest earlier position + 1 whose key
  // hashes alike (0 = none). Every earlier position with the same key is in
  // that chain.
  std::uint32_t ChainOf(std::size_t level, std::uint32_t at) {
    if (at >= FInserted[level]) Link(level, at + 1);
    return FPrev[level][at];
  }
  // The longest key level of at most len >= 3 bytes.
  static std::size_t LevelAtMost(std::uint32_t len);
  static std::uint32_t HeadBits(std::size_t level, std::uint32_t size);

  const std::uint8_t* FSrc = nullptr;
  std::uint32_t FSize = 0;
  std::uint32_t FInserted[kLevels] = {};  // per level: positions below this are in its chain
  std::uint64_t FRoll[kLevels] = {};      // per rolling level: the hash of the key at FInserted
  bool FUsed[kLevels] = {};               // per level: its heads are cleared for this search
  bool FInUse[kLevels] = {true};          // per level: walks may take its chains
  std::uint32_t FDemand[kLevels] = {};    // per level not in use: work of walks that wanted it
  std::size_t FStartLevel = 0;            // where the next walk begins: the last answer's level
  std::uint64_t FWork = 0;
  std::uint32_t FPerPosition = kWorkPerPosition;
  std::uint32_t FSlack = kWorkSlack;
  bool FIndexed = false;
  std::uint32_t FLastAsked = 0;
  TMatchCandidate FLast;
  bool FHaveLast = false;
  // Per key length: hash -> latest position + 1 (0 = none), and position ->
  // the previous position + 1 with the same hash.
  std::vector<std::uint16_t> FHead[kLevels];
  std::vector<std::uint16_t> FPrev[kLevels];
  TSuffixMatchFinder FIndex;
};

}  // namespace vokt
