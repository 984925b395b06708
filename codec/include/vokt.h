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
 * Usable from C89 and C++; C++ programs may prefer <vokt/codec.hpp>, which
 * this interface is built on. */
#ifndef VOKT_H
#define VOKT_H

#include <stddef.h>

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
  VOKT_NULL_ARGUMENT = 64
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

#ifdef __cplusplus
}
#endif

#endif /* VOKT_H */
