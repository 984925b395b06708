/* vokt.h: the Quorvane packed-stream codec for C, and for every language
 * that can call C (Python's ctypes, C#'s P/Invoke, Lua's FFI, ...).
 *
 * A packed stream holds 1 to 65535 bytes in at most 65535 bytes of its own.
 * It has no end marker, so unpacking tells how many bytes of the source the
 * stream took ("consumed"): a stream can be read straight out of a game
 * image, whatever follows it.
 *
 * The calls follow one pattern, as lz4's and zstd's do: source and its
 * length, destination and its capacity, results through pointers, and an int
 * status as the return value, VOKT_OK (0) or one of the VOKT_ codes below.
 * No call reads past src[src_len - 1] or writes past dst[dst_cap - 1]. On
 * failure a destination may have been written in part: do not use it.
 *
 * Pointers: a source or destination pointer may be NULL only when its length
 * is 0; NULL with a length gives VOKT_NULL_ARGUMENT. Result pointers
 * (written, consumed, size) may be NULL when the result is not wanted; when
 * given, they are always set, to 0 on failure.
 *
 * Threads and state: the plain calls keep nothing between calls, so all of
 * them may run in any number of threads at once. Memory: only vokt_pack
 * allocates, the working memory of its one call (how much: <vokt/codec.hpp>),
 * freed before it returns; the others allocate nothing. A program that packs
 * many inputs keeps that memory in a packer (vokt_packer_new below) instead,
 * which is up to twice as fast on small inputs: one thread at a time per
 * packer, as with zstd's and lz4's contexts.
 *
 * Besides packing and unpacking, the interface describes a stream (its
 * sizes, its tokens, whether the greedy packer writes it again) and finds
 * streams in a whole image (vokt_scanner). Patches of whole images, IPS and
 * BPS, are in <vokt_patch.h>.
 *
 * Usable from C99 and C++. No call throws or lets a C++ exception out.
 * C89/C90: the headers use nothing newer than C90 but <stdint.h>, for
 * uint32_t and uint64_t; a C90 compiler whose C library has that header
 * (glibc's and MinGW's do: gcc -std=c90 -pedantic takes them without a
 * warning) can use them, one without it cannot. */
#ifndef VOKT_H
#define VOKT_H

#include <stddef.h>
#include <stdint.h>

#include "vokt/export.h"
#include "vokt/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes one stream unpacks to, and the most bytes it may take. */
#define VOKT_MAX_UNPACKED_SIZE 65535
#define VOKT_MAX_PACKED_SIZE 65535

/* A destination of this many bytes always holds what vokt_unpack writes,
 * whatever the source bytes. A well-formed stream unpacks to exactly the
 * size its header announces (vokt_unpacked_size); a malformed one may write
 * past it, or wrap its 16-bit output position back to 0, but never past
 * index 65535. */
#define VOKT_UNPACK_ROOM 65536

/* The statuses. 1 to 63 are those of the C++ front's vokt::Status, number
 * for number; from 64 on, those only this interface can meet. */
enum vokt_status {
  VOKT_OK = 0,
  /* unpack, packed_size: the stream needs bytes past the end of the source
   * (a truncated image, or a wrong offset) */
  VOKT_CUT_SHORT = 1,
  /* unpack, packed_size: the bytes decode for ever: no stream there */
  VOKT_ENDLESS = 2,
  /* the destination cannot hold the result (vokt_pack_bound and
   * VOKT_UNPACK_ROOM tell the room that always suffices) */
  VOKT_DESTINATION_TOO_SMALL = 3,
  /* pack: no input bytes; the format has no stream of nothing */
  VOKT_EMPTY_INPUT = 4,
  /* pack: more than VOKT_MAX_UNPACKED_SIZE input bytes; refused, never cut */
  VOKT_INPUT_TOO_LARGE = 5,
  /* pack: the stream would pass VOKT_MAX_PACKED_SIZE bytes (the input does
   * not compress) */
  VOKT_STREAM_TOO_LONG = 6,
  /* unpacked_size: fewer than the 4 bytes of a stream header */
  VOKT_SOURCE_TOO_SHORT = 7,
  /* pack: its working memory could not be had */
  VOKT_OUT_OF_MEMORY = 8,
  /* a NULL source or destination with a non-zero length */
  VOKT_NULL_ARGUMENT = 64,
  /* walk, describe: the bytes decode, but a token breaks the format's rules
   * (a match from bytes not yet written, a token past the unpacked size,
   * literals from past the literal area): no packer wrote them */
  VOKT_BROKEN_RULE = 65,
  /* describe: the stream decodes to another size than its header says */
  VOKT_SIZE_MISMATCH = 66,
  /* a scanner fed after vokt_scanner_finish */
  VOKT_SCAN_FINISHED = 67,
  /* patches (<vokt_patch.h>): neither "PATCH" (IPS) nor "BPS1" (BPS) */
  VOKT_NOT_A_PATCH = 80,
  /* the patch ends inside a record or action, or before its end */
  VOKT_PATCH_TRUNCATED = 81,
  /* the patch's bytes break its format */
  VOKT_PATCH_MALFORMED = 82,
  /* BPS: the patch's own CRC-32 does not match its bytes */
  VOKT_PATCH_CHECKSUM = 83,
  /* BPS: the source is not the original the patch was made for */
  VOKT_WRONG_SOURCE = 84,
  /* BPS: the result does not have the CRC-32 the patch declares */
  VOKT_TARGET_CHECKSUM = 85,
  /* apply: the result would pass the caller's largest size */
  VOKT_TARGET_TOO_LARGE = 86,
  /* create, IPS: a change IPS cannot reach (past 0x100FFFD) */
  VOKT_OUT_OF_REACH = 87,
  /* an argument the call cannot take (metadata for IPS, an unknown format,
   * an insert mode of no name) */
  VOKT_BAD_ARGUMENT = 88
};

/* A destination of this many bytes always holds what vokt_pack writes for n
 * input bytes, in either mode. 0 when n is more than VOKT_MAX_UNPACKED_SIZE,
 * which no stream can hold. */
VOKT_API size_t vokt_pack_bound(size_t n);

/* Packs src[0..src_len) into one stream at dst[0..dst_cap); *written is its
 * length. smallest = 0 gives the format's classic greedy packer, byte for
 * byte the original tool's output; non-zero the shortest stream the format
 * allows (slower). Either decodes with any decoder. */
VOKT_API int vokt_pack(const unsigned char* src, size_t src_len, unsigned char* dst, size_t dst_cap,
                       int smallest, size_t* written);

/* A packer: vokt_pack with working memory kept from one call to the next, so
 * that packing many inputs in a row takes memory once (for the largest input
 * so far) instead of on every call. The packed bytes are vokt_pack's. One
 * thread at a time may use a packer; give each thread its own. */
typedef struct vokt_packer vokt_packer;

/* A new packer, or NULL when there is no memory for it. It takes no working
 * memory before its first pack. Free it with vokt_packer_free. */
VOKT_API vokt_packer* vokt_packer_new(void);

/* vokt_pack through the packer: same arguments after it, same statuses and
 * results; VOKT_NULL_ARGUMENT also for a NULL packer. A failed call leaves
 * the packer usable. */
VOKT_API int vokt_packer_pack(vokt_packer* packer, const unsigned char* src, size_t src_len,
                              unsigned char* dst, size_t dst_cap, int smallest, size_t* written);

/* Frees the packer and its working memory. NULL is allowed and does
 * nothing. */
VOKT_API void vokt_packer_free(vokt_packer* packer);

/* Unpacks the stream at the start of src[0..src_len) into dst[0..dst_cap):
 * *written is the number of bytes unpacked, *consumed the stream's length
 * (up to the last byte decoding read, so never more than src_len). Bytes
 * after the stream are not read. Ends on any input bytes. A dst_cap of
 * VOKT_UNPACK_ROOM never gives VOKT_DESTINATION_TOO_SMALL; one of the
 * header's unpacked size does for a malformed stream that writes past it. */
VOKT_API int vokt_unpack(const unsigned char* src, size_t src_len, unsigned char* dst,
                         size_t dst_cap, size_t* written, size_t* consumed);

/* The length of the stream at the start of src[0..src_len), in *consumed,
 * found by decoding it without keeping the output. Same promises as
 * vokt_unpack. */
VOKT_API int vokt_packed_size(const unsigned char* src, size_t src_len, size_t* consumed);

/* The unpacked size that the header of the stream at src announces, in
 * *size: what a well-formed stream unpacks to (a malformed one may need up
 * to VOKT_UNPACK_ROOM). Reads the 4 header bytes only; VOKT_SOURCE_TOO_SHORT
 * when there are fewer. */
VOKT_API int vokt_unpacked_size(const unsigned char* src, size_t src_len, size_t* size);

/* A short English text for a status, for messages; a text of its own for a
 * number that is no status. Never NULL; the text is static. */
VOKT_API const char* vokt_status_text(int status);

/* The version of the library that is loaded, "MAJOR.MINOR.PATCH". */
VOKT_API const char* vokt_version(void);

/* ---- Describing a stream ------------------------------------------------ */

/* Each token of a stream adds at least one output byte, so no stream has
 * more than this many: a token array of this size holds any walk. */
#define VOKT_MAX_TOKENS 65535

enum vokt_token_kind { VOKT_LITERAL_RUN = 0, VOKT_MATCH = 1 };

typedef struct vokt_token {
  int kind; /* VOKT_LITERAL_RUN or VOKT_MATCH */
  /* output bytes before the token */
  size_t position;
  /* output bytes the token adds: 1 or more for a run, 3 or more for a match */
  size_t length;
  /* a run: the offset of its first byte from the start of the stream (in
   * the literal area); a match: the output position it copies from */
  size_t source;
} vokt_token;

typedef struct vokt_walk {
  size_t unpacked_size;    /* from the header */
  size_t literal_area;     /* from the header's length field (field - 2) */
  size_t literal_bytes;    /* literal bytes the tokens take */
  size_t bit_stream_bytes; /* bit-stream bytes decoding fetches */
  size_t consumed;         /* 4 + literal_bytes + bit_stream_bytes */
  size_t literal_runs;
  size_t matches;
  size_t match_bytes; /* output bytes the matches add */
  size_t tokens;      /* literal_runs + matches */
} vokt_walk;

/* Walks the stream at the start of src[0..src_len) token by token, reading
 * it as the decoder does but keeping no output, and fills in *walk (which
 * must not be NULL). When tokens is not NULL the first tokens_cap tokens
 * go to tokens[0..tokens_cap).
 *
 * Returns VOKT_OK for a stream that keeps the format's rules (its consumed
 * is vokt_packed_size's, and its tokens rebuild vokt_unpack's bytes);
 * VOKT_CUT_SHORT when it needs bytes past src_len; VOKT_BROKEN_RULE when a
 * token breaks a rule. In both of those *walk counts the tokens before the
 * fault. VOKT_DESTINATION_TOO_SMALL when the stream has more than
 * tokens_cap tokens and tokens is not NULL: *walk is complete, so
 * walk->tokens says how many to make room for (VOKT_MAX_TOKENS always
 * suffices). Takes no memory; ends on every input. */
VOKT_API int vokt_walk_stream(const unsigned char* src, size_t src_len, vokt_walk* walk,
                              vokt_token* tokens, size_t tokens_cap);

typedef struct vokt_stream_info {
  vokt_walk walk;
  /* the header's two big-endian numbers */
  size_t header_unpacked_size;
  size_t literal_length_field;
  /* 1 when the stream's bytes are exactly what the greedy packer (the
   * original tool's) writes for what it unpacks to, else 0 */
  int greedy_exact;
  /* the lengths of the greedy and the smallest streams of those bytes */
  size_t greedy_size;
  size_t smallest_size;
} vokt_stream_info;

/* Describes the stream at the start of src[0..src_len), as `quorvane info`
 * shows it: unpacks it, walks it, and packs its bytes again in both modes.
 * Fails, with *info zeroed, when there is no clean stream there: the
 * statuses of vokt_unpack, VOKT_SIZE_MISMATCH when it unpacks to another
 * size than its header says, VOKT_BROKEN_RULE when a token breaks a rule;
 * VOKT_OUT_OF_MEMORY when the packers' working memory cannot be had.
 * Allocates that working memory for the call (up to about 4 MiB). */
VOKT_API int vokt_describe_stream(const unsigned char* src, size_t src_len, vokt_stream_info* info);

/* ---- Finding streams in an image ---------------------------------------- */

/* A packed stream carries no signature, so a scan tries every offset of an
 * image: a real stream keeps rules that chance breaks almost at once, and a
 * stream that a packer writes again byte for byte is all but certainly one
 * that packer wrote. Of finds that share bytes the one with the most evidence
 * stays; one that lies wholly in the literal area of a long stream stays as
 * nested in it. */

/* The smallest unpacked size a scan lists unless told otherwise. */
#define VOKT_SCAN_MIN_SIZE 32

/* How a find was confirmed. */
enum vokt_confidence {
  VOKT_VALID = 1,            /* keeps every rule, but packs again differently */
  VOKT_REPACKS_SMALLEST = 2, /* packs again, byte for byte, in the smallest mode */
  VOKT_REPACKS_CLASSIC = 3   /* packs again, byte for byte, with the greedy packer */
};

/* How sure a find is, as `quorvane scan` shows it: high when a packer
 * writes it again, medium for a stream of 16 tokens or more that only keeps
 * the rules, low for a shorter one. */
enum vokt_level { VOKT_LOW = 1, VOKT_MEDIUM = 2, VOKT_HIGH = 3 };

typedef struct vokt_found {
  uint64_t offset; /* in the image */
  size_t packed_size;
  size_t unpacked_size;
  size_t tokens;
  size_t literal_size; /* the literal area, 4 bytes in */
  int confidence;      /* enum vokt_confidence */
  int level;           /* enum vokt_level */
  /* 1 when the stream lies wholly in the literal area of the listed stream
   * at `outer` */
  int nested;
  uint64_t outer;
  /* 1 for a stream cut short by the end of the image: packed_size counts the
   * bytes there are and the header needs at least `missing` more. Such a
   * stream is listed (only when the greedy packer writes its bit stream
   * again) but cannot be unpacked. */
  int cut_short;
  size_t missing;
} vokt_found;

/* The level of a find of this confidence and this many tokens (the level
 * field of vokt_found). */
VOKT_API int vokt_level_of(int confidence, size_t tokens);

/* "valid", "smallest", "classic"; "low", "medium", "high". Never NULL. */
VOKT_API const char* vokt_confidence_text(int confidence);
VOKT_API const char* vokt_level_text(int level);

/* A scan of one image, fed its bytes in order in pieces of any size, so
 * that no caller needs the whole image in memory. The scanner keeps the
 * bytes it has not judged yet (at most 4 MiB and the 64 KiB a stream can
 * span) and the finds. One thread at a time per scanner; the scanner itself
 * spreads each 4 MiB of judging over `threads` threads (0: one per
 * processor; the WebAssembly build judges in the calling thread) and finds
 * the same streams, in the same order, whatever their number. */
typedef struct vokt_scanner vokt_scanner;

/* A new scanner that lists streams of at least min_size unpacked bytes
 * (0: VOKT_SCAN_MIN_SIZE), or NULL when there is no memory for it. */
VOKT_API vokt_scanner* vokt_scanner_new(size_t min_size, unsigned threads);

/* The next src_len bytes of the image. Judges every offset whose bytes are
 * all in (so the call may take a while), keeps the rest for the next call.
 * VOKT_SCAN_FINISHED after vokt_scanner_finish; VOKT_OUT_OF_MEMORY when
 * working memory cannot be had: the scan cannot go on, and every later feed
 * and finish says so again (the streams found so far can still be had). */
VOKT_API int vokt_scanner_feed(vokt_scanner* scanner, const unsigned char* src, size_t src_len);

/* The image ends: judges the offsets left. A second call does nothing.
 * VOKT_OUT_OF_MEMORY as for feed. */
VOKT_API int vokt_scanner_finish(vokt_scanner* scanner);

/* How many offsets of the image are judged so far (after finish: the
 * image's length). For progress reports. */
VOKT_API uint64_t vokt_scanner_judged(const vokt_scanner* scanner);

/* The smallest unpacked size the scanner lists: its min_size, or
 * VOKT_SCAN_MIN_SIZE when it was made with 0 (and 0 for NULL). For fronts
 * that show the default without a copy of the number. */
VOKT_API size_t vokt_scanner_min_size(const vokt_scanner* scanner);

/* The streams found in the offsets judged so far, sorted by offset (a
 * nested stream after its outer one), overlaps resolved: a live view while
 * the scan goes on, the final list after vokt_scanner_finish. *count (which
 * must not be NULL) is set to their number; the first `cap` of them go to
 * found[0..cap). VOKT_DESTINATION_TOO_SMALL when found is not NULL and cap
 * is less than *count (found then holds the first cap); pass NULL and 0 to
 * ask for the number. */
VOKT_API int vokt_scanner_streams(vokt_scanner* scanner, vokt_found* found, size_t cap,
                                  size_t* count);

/* Frees the scanner. NULL is allowed and does nothing. */
VOKT_API void vokt_scanner_free(vokt_scanner* scanner);

#ifdef __cplusplus
}
#endif

#endif /* VOKT_H */
