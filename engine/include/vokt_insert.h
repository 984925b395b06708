/* vokt_insert.h: planning an insert, for C and every language that can call
 * C. It belongs with <vokt.h>, whose statuses and conventions it uses.
 *
 * Putting new bytes into a game image means packing them and writing the
 * stream into the room the old one took (or a room the caller knows is
 * free), never past it. vokt_plan_insert packs the bytes in the mode asked
 * and says whether and how the stream goes into the room; the caller then
 * writes `span` bytes at the room's start: the stream's first
 * `stream_bytes` bytes, followed, when it fills, by its fill byte up to the
 * room's end. The rule it applies:
 *
 * - VOKT_INSERT_GREEDY packs the classic packer's bytes, VOKT_INSERT_SMALLEST
 *   the shortest stream the format allows, VOKT_INSERT_AUTO greedy when that
 *   fits the room and smallest otherwise.
 * - A stream fits when the bytes a decoder reads of it ("needed": its length,
 *   or one less when its last byte holds only the trailing bit no decoder
 *   reads) fit the room. That final byte is written when there is room for
 *   it, and left out when only it does not fit.
 * - With a fill, the whole room is written; without, only the stream's bytes.
 * - A greedy stream that does not fit comes with the smallest stream's
 *   figures, so that a program can say whether the smallest mode would fit.
 *
 * Thread rules as for vokt_pack: the call keeps nothing and may run in any
 * number of threads at once; it allocates the packer's working memory of
 * its own call only. */
#ifndef VOKT_INSERT_H
#define VOKT_INSERT_H

#include <stddef.h>

#include "vokt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The modes of an insert. */
#define VOKT_INSERT_GREEDY 0
#define VOKT_INSERT_SMALLEST 1
#define VOKT_INSERT_AUTO 2

/* The plan of an insert. Every field is a size_t, so that a binding can read
 * it as an array of them in this order. */
typedef struct vokt_insert_plan {
  size_t mode;         /* the stream's mode: VOKT_INSERT_GREEDY or VOKT_INSERT_SMALLEST */
  size_t stream_size;  /* the stream's length, the bytes written to `stream` */
  size_t needed;       /* the bytes of it a decoder reads: stream_size or one less */
  size_t fits;         /* 1 when the stream fits the room, else 0 */
  size_t stream_bytes; /* the bytes of the stream that go into the room (0 when it does not fit) */
  size_t span;         /* the bytes written from the room's start: stream_bytes, or with a
                          fill the whole room (0 when it does not fit) */
  size_t after;        /* the bytes of the room after the stream */
  size_t over;         /* when it does not fit, needed - room; else 0 */
  size_t smallest_known;  /* 1 when a greedy stream does not fit: the next two are set */
  size_t smallest_needed; /* the bytes of the smallest stream a decoder reads */
  size_t smallest_fits;   /* 1 when the smallest stream would fit the room */
} vokt_insert_plan;

/* Packs plain[0..plain_len) in `mode` for a room of `room` bytes, writes the
 * stream to stream[0..stream_cap) and the plan to *plan. `filling` is
 * non-zero when the room after the stream is to be set to a fill byte.
 * stream_cap of vokt_pack_bound(plain_len) always suffices.
 *
 * VOKT_OK when planned, whether the stream fits or not (plan->fits says);
 * vokt_pack's statuses when the bytes cannot be packed; VOKT_BAD_ARGUMENT for
 * a mode that is none of the three; VOKT_NULL_ARGUMENT for a NULL plan, or a
 * NULL buffer with a length. On failure the plan is all zeros. */
VOKT_API int vokt_plan_insert(const unsigned char* plain, size_t plain_len, int mode, size_t room,
                              int filling, unsigned char* stream, size_t stream_cap,
                              vokt_insert_plan* plan);

/* "greedy", "smallest" or "auto" for a mode; NULL for a number that is none.
 * The text is static. */
VOKT_API const char* vokt_insert_mode_name(int mode);

#ifdef __cplusplus
}
#endif

#endif /* VOKT_INSERT_H */
