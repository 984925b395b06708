// vokt.h's stream calls: walking a stream's tokens and describing it.
//
// The description is the one `quorvane info`, the WebAssembly module and
// Python show, so its rules live here once: a stream is described only when
// it decodes cleanly to the size its header says and its tokens keep the
// format's rules, and it is "greedy exact" when the greedy packer, given the
// bytes it unpacks to, writes those very bytes (a stream whose last byte
// holds only the trailing bit counts without that byte, as decoding does).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/stream_walk.h"
#include "vokt.h"
#include "vokt/codec.hpp"

namespace {

struct TokenArray {
  vokt_token* tokens;
  std::size_t cap;
  std::size_t seen = 0;
};

void KeepToken(void* context, const vokt::StreamToken& t) {
  auto& array = *static_cast<TokenArray*>(context);
  if (array.tokens != nullptr && array.seen < array.cap) {
    array.tokens[array.seen] =
        vokt_token{t.kind == vokt::TokenKind::Match ? VOKT_MATCH : VOKT_LITERAL_RUN,
                   t.output_position, t.length, t.source};
  }
  ++array.seen;
}

vokt_walk ToC(const vokt::StreamWalk& w) {
  return vokt_walk{w.unpacked_size,    w.literal_area, w.literal_bytes,
                   w.bit_stream_bytes, w.consumed,     w.literal_runs,
                   w.matches,          w.match_bytes,  w.literal_runs + w.matches};
}

int WalkStatusCode(vokt::WalkStatus status) {
  switch (status) {
    case vokt::WalkStatus::Ok:
      return VOKT_OK;
    case vokt::WalkStatus::CutShort:
      return VOKT_CUT_SHORT;
    case vokt::WalkStatus::BrokenRule:
      return VOKT_BROKEN_RULE;
  }
  return VOKT_BROKEN_RULE;
}

// The length of the stream that decoding reads of `stream`: its length, or
// one less when its last byte holds only the trailing bit.
std::size_t ReadLength(const std::vector<unsigned char>& stream) {
  std::size_t consumed = 0;
  return vokt_packed_size(stream.data(), stream.size(), &consumed) == VOKT_OK ? consumed
                                                                              : stream.size();
}

int Describe(const unsigned char* src, std::size_t src_len, vokt_stream_info& info) {
  std::vector<unsigned char> plain(VOKT_UNPACK_ROOM);
  std::size_t unpacked = 0;
  std::size_t consumed = 0;
  int status = vokt_unpack(src, src_len, plain.data(), plain.size(), &unpacked, &consumed);
  if (status != VOKT_OK) return status;
  std::size_t announced = 0;
  status = vokt_unpacked_size(src, src_len, &announced);
  if (status != VOKT_OK) return status;
  if (announced != unpacked || unpacked == 0) return VOKT_SIZE_MISMATCH;
  plain.resize(unpacked);

  const vokt::StreamWalk walk = vokt::WalkStream(src, src_len, nullptr, nullptr);
  if (walk.status != vokt::WalkStatus::Ok || walk.consumed != consumed) return VOKT_BROKEN_RULE;

  vokt_packer* packer = vokt_packer_new();
  if (packer == nullptr) return VOKT_OUT_OF_MEMORY;
  std::vector<unsigned char> greedy(vokt_pack_bound(unpacked));
  std::vector<unsigned char> smallest(greedy.size());
  std::size_t greedy_size = 0;
  std::size_t smallest_size = 0;
  status = vokt_packer_pack(packer, plain.data(), plain.size(), greedy.data(), greedy.size(), 0,
                            &greedy_size);
  if (status == VOKT_OK) {
    status = vokt_packer_pack(packer, plain.data(), plain.size(), smallest.data(), smallest.size(),
                              1, &smallest_size);
  }
  vokt_packer_free(packer);
  if (status != VOKT_OK) return status;
  greedy.resize(greedy_size);

  info.walk = ToC(walk);
  info.header_unpacked_size = std::size_t{src[0]} << 8 | src[1];
  info.literal_length_field = std::size_t{src[2]} << 8 | src[3];
  info.greedy_exact = ReadLength(greedy) == consumed && greedy.size() >= consumed &&
                      std::memcmp(src, greedy.data(), consumed) == 0;
  info.greedy_size = greedy_size;
  info.smallest_size = smallest_size;
  return VOKT_OK;
}

}  // namespace

extern "C" {

int vokt_walk_stream(const unsigned char* src, size_t src_len, vokt_walk* walk, vokt_token* tokens,
                     size_t tokens_cap) {
  if (walk == nullptr) return VOKT_NULL_ARGUMENT;
  *walk = vokt_walk{};
  if (src == nullptr && src_len != 0) return VOKT_NULL_ARGUMENT;
  if (tokens == nullptr && tokens_cap != 0) return VOKT_NULL_ARGUMENT;
  static const unsigned char nothing[1] = {0};
  TokenArray array{tokens, tokens_cap};
  const vokt::StreamWalk w =
      vokt::WalkStream(src != nullptr ? src : nothing, src_len, &KeepToken, &array);
  *walk = ToC(w);
  const int status = WalkStatusCode(w.status);
  if (status == VOKT_OK && tokens != nullptr && array.seen > tokens_cap) {
    return VOKT_DESTINATION_TOO_SMALL;
  }
  return status;
}

int vokt_describe_stream(const unsigned char* src, size_t src_len, vokt_stream_info* info) {
  if (info == nullptr) return VOKT_NULL_ARGUMENT;
  *info = vokt_stream_info{};
  if (src == nullptr && src_len != 0) return VOKT_NULL_ARGUMENT;
  try {
    const int status = Describe(src, src_len, *info);
    if (status != VOKT_OK) *info = vokt_stream_info{};
    return status;
  } catch (const std::bad_alloc&) {
    *info = vokt_stream_info{};
    return VOKT_OUT_OF_MEMORY;
  }
}

}  // extern "C"
