// The match search of the encoder, answered one position at a time.
//
// The encoder asks for the match only at the positions it stops at (literal
// positions and match starts), and in non-decreasing order. TMatchFinder
// answers those, and only those, exactly (see match_candidate.h for what the
// format defines as "the" match); how it does so is in match_finder.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "match_candidate.h"
#include "suffix_match_finder.h"

namespace vokt {

class TMatchFinder {
 public:
  // How much chain work a call may spend before it hands the rest of its
  // positions to the suffix-array search: PerPosition units for each input
  // position up to the one asked, plus Slack (one unit is one candidate
  // visited or 8 bytes compared).
  static constexpr std::uint32_t kWorkPerPosition = 32;
  static constexpr std::uint32_t kWorkSlack = 4096;

  // Begins a search over Src[0..Size). Src must stay valid and unchanged
  // until the last At of this search. Memory is linear in Size and is kept
  // for the next search; failure to get it is std::bad_alloc.
  void Start(const std::uint8_t* Src, std::uint16_t Size);

  // The match at position p < Size. Promise of the caller: within one search
  // the positions asked never decrease (the same one may be asked again).
  TMatchCandidate At(std::uint16_t p);

  // Sets the work allowance of the searches that follow (tests set small
  // ones to move the hand-over to the suffix array to chosen places).
  void SetWorkLimit(std::uint32_t PerPosition, std::uint32_t Slack) {
    FPerPosition = PerPosition;
    FSlack = Slack;
  }

  // Whether the current search has handed over to the suffix array.
  bool Indexed() const { return FIndexed; }

 private:
  // The key lengths of the chains, shortest first; the first is the
  // shortest usable match. Every length up to 6 has its own key, since most
  // matches in text and code are that short and a key of exactly L + 1
  // bytes answers "is there a longer one" at once; longer keys are spaced
  // wider (see match_finder.cpp).
  static constexpr std::size_t kLevels = 9;
  static constexpr std::uint32_t kKeyLength[kLevels] = {3, 4, 5, 6, 8, 12, 16, 32, 64};
  static constexpr std::uint32_t kLongestKey = kKeyLength[kLevels - 1];

  // A closed level opens once walks that wanted it have spent more than
  // kOpenAfter + p / kOpenShare units of work in shorter chains instead, or
  // one round alone more than kOpenAfter + p / kOpenMidRound.
  static constexpr std::uint64_t kOpenAfter = 128;
  static constexpr std::uint32_t kOpenShare = 1;
  static constexpr std::uint32_t kOpenMidRound = 2;
  // The head tables of the keys longer than 3 bytes have 2^kFewerLongHeads
  // times fewer entries than that of the 3-byte key.
  static constexpr std::uint32_t kFewerLongHeads = 2;
  // A level links at least this many positions per call.
  static constexpr std::uint32_t kLinkAhead = 64;
  // A round that has spent more than kProbeAfter units looks behind kProbes
  // windows of the match for a sparser front chain.
  static constexpr std::uint64_t kProbeAfter = 128;
  static constexpr std::uint32_t kProbes = 16;

  TMatchCandidate Chain(std::uint16_t p, bool& outOfWork);
  // The rest of a step-2 round that has got long, from the state it has
  // reached (match_finder.cpp), with a front chain of a sparser window.
  struct TRound;
  enum class TRoundEnd : std::uint8_t { RanOut, Grew, Reopen, OutOfWork };
  TRoundEnd FinishLongRound(TRound& round);
  void OpenIfMissed(std::size_t level, std::uint64_t work, std::uint32_t p);
  void Open(std::size_t level);
  void UpdateOpenAtMost();
  // Links all positions below upto into the chain of Level (clearing its
  // heads first if this search has not used it yet); the key of each must
  // fit in the input. Callers first check that upto passes FInserted[Level]:
  // most walks find the level linked far enough already, and the call costs
  // more than that check.
  template <std::size_t Level>
  void Link(std::uint32_t upto);
  void LinkBelow(std::size_t level, std::uint32_t upto);  // Link of a level known at run time
  // Links the positions up to and including `at`, and returns the chain
  // behind it: the newest earlier position + 1 whose key hashes alike
  // (0 = none). Every earlier position with the same key is in that chain.
  template <std::size_t Level>
  std::uint32_t ChainOf(std::uint32_t at);
  std::uint32_t ChainBehind(std::size_t level, std::uint32_t at);
  // The longest key level of at most len >= 3 bytes, and the longest open one.
  static std::size_t LevelAtMost(std::uint32_t len);
  std::size_t OpenLevelAtMost(std::uint32_t len) const;
  // The hashes of the keys, by length (see match_finder.cpp): of the word
  // at a position, of two overlapping words, or rolling from one position
  // to the next.
  static constexpr bool Rolls(std::size_t level) { return kKeyLength[level] > 12; }
  template <std::size_t Level>
  std::uint32_t WordHash(std::uint64_t word) const;
  template <std::size_t Level>
  std::uint32_t TwoWordHash(const std::uint8_t* s) const;
  template <std::size_t Level>
  static std::uint64_t RollFirst(const std::uint8_t* s);
  // The width of the head table of Level, which its hashes fill.
  template <std::size_t Level>
  std::uint32_t HeadBits() const {
    return FHashBits - (Level == 0 ? 0 : kFewerLongHeads);
  }

  const std::uint8_t* FSrc = nullptr;
  std::uint32_t FSize = 0;
  std::uint32_t FInserted[kLevels] = {};  // per level: positions below this are in its chain
  std::uint64_t FRoll[kLevels] = {};      // per rolling level: the hash of the key at FInserted
  bool FUsed[kLevels] = {};               // per level: its heads are cleared for this search
  bool FOpen[kLevels] = {};               // per level: walks may use it (level 0 always)
  std::uint8_t FOpenAtMost[kLongestKey + 1] = {};  // by length: the longest open level that fits
  std::uint64_t FMissed[kLevels] = {};    // per closed level: work spent elsewhere for want of it
  std::uint32_t FHashBits = 0;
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
