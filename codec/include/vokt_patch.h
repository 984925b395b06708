/* vokt_patch.h: IPS and BPS patches of whole images, for C and every
 * language that can call C.
 *
 * A patch turns one file (the source: the original image) into another (the
 * target: the edited one). IPS writes bytes at offsets of 3 bytes: a record
 * starts at 0xFFFFFF at the latest and writes at most 65535 bytes, so the
 * last byte IPS can change is 0x100FFFD, and it has no checksum. BPS copies
 * from source, patch and target, with the sizes and CRC-32s of all three, so
 * it refuses the wrong original.
 *
 * The calls return a status of vokt.h (VOKT_OK, or VOKT_NOT_A_PATCH to
 * VOKT_BAD_ARGUMENT, VOKT_OUT_OF_MEMORY, VOKT_NULL_ARGUMENT). A failed call
 * also fills in *message, when given, with a complete English sentence for
 * the user, e.g. "the original does not match the patch: its CRC-32 is
 * 0x1234ABCD, the patch needs 0x89ABCDEF". Patches are untrusted: any bytes
 * end in a result or a status, never in a read or write outside the buffers.
 *
 * Results of a size no one can know before the work is done (a patch made,
 * a patched image) come in a vokt_bytes that the library fills and the
 * caller frees with vokt_bytes_free.
 *
 * Threads: no state is kept between calls; any number of threads may call.
 * Every call runs in the calling thread.
 *
 * These calls are in the shared library (libvokt.so, vokt.dll) and the
 * static one (libvokt.a), both without zlib. <vokt/patch.hpp> is a C++ layer
 * over them. */
#ifndef VOKT_PATCH_H
#define VOKT_PATCH_H

#include "vokt.h"

#ifdef __cplusplus
extern "C" {
#endif

enum vokt_patch_format { VOKT_IPS = 0, VOKT_BPS = 1 };

/* Bytes the library made. Free them with vokt_bytes_free. */
typedef struct vokt_bytes {
  const unsigned char* data;
  size_t size;
  void* owner; /* the library's */
} vokt_bytes;

/* Frees what *bytes holds and sets it empty. NULL, and an empty one, are
 * allowed. */
VOKT_API void vokt_bytes_free(vokt_bytes* bytes);

#define VOKT_MESSAGE_SIZE 512

/* The sentence a failed call leaves, cut to fit, always ended by a 0. */
typedef struct vokt_message {
  char text[VOKT_MESSAGE_SIZE];
} vokt_message;

/* The patch of `format` that turns source into target, in *patch (emptied
 * first; left empty on failure). metadata[0..metadata_len) is stored in a
 * BPS patch (conventionally UTF-8 XML; may be empty); IPS has no place for
 * it (VOKT_BAD_ARGUMENT). IPS: VOKT_OUT_OF_REACH for a change past
 * 0x100FFFD, or a target shorter than the source whose size does not fit
 * in 3 bytes. Memory: the patch and, for BPS, two indexes of at most 64 MiB
 * each. */
VOKT_API int vokt_patch_create(const unsigned char* source, size_t source_len,
                               const unsigned char* target, size_t target_len, int format,
                               const char* metadata, size_t metadata_len, vokt_bytes* patch,
                               vokt_message* message);

/* The image the patch makes of source, in *target (emptied first; left
 * empty on failure); the format is taken from the patch's magic. The image
 * grows as the patch writes it and never passes max_target_size bytes
 * (0: 4 GiB), VOKT_TARGET_TOO_LARGE otherwise. BPS is checked in this
 * order: its structure, its own CRC-32 (VOKT_PATCH_CHECKSUM), the source's
 * size and CRC-32 (VOKT_WRONG_SOURCE), the size limit, every action, the
 * result's CRC-32 (VOKT_TARGET_CHECKSUM). IPS cannot tell a wrong source.
 * An IPS truncation size past the end the records make grows the image
 * with zero bytes; *zeros_added (when given) says how many. */
VOKT_API int vokt_patch_apply(const unsigned char* source, size_t source_len,
                              const unsigned char* patch, size_t patch_len,
                              uint64_t max_target_size, vokt_bytes* target, uint64_t* zeros_added,
                              vokt_message* message);

typedef struct vokt_patch_info {
  int format; /* VOKT_IPS or VOKT_BPS */
  uint64_t patch_size;
  uint64_t entries; /* IPS records, or BPS actions */
  /* IPS: the end of the furthest record, and the truncation size (when
   * has_truncation) that cuts or grows the result */
  uint64_t reach;
  int has_truncation;
  uint64_t truncate_to;
  /* BPS: the sizes and CRC-32s the patch declares; patch_crc_matches is 1
   * when the patch's bytes have its CRC-32 */
  uint64_t source_size;
  uint64_t target_size;
  uint32_t source_crc;
  uint32_t target_crc;
  uint32_t patch_crc;
  int patch_crc_matches;
  /* BPS: where the metadata lies in the patch */
  uint64_t metadata_at;
  uint64_t metadata_size;
  /* BPS: actions of each kind (SourceRead, TargetRead, SourceCopy,
   * TargetCopy) and the bytes they write */
  uint64_t actions[4];
  uint64_t action_bytes[4];
} vokt_patch_info;

/* One IPS record or BPS action, as vokt_patch_describe walks them. */
typedef struct vokt_patch_entry {
  /* IPS: 0 data, 1 run. BPS: 0 SourceRead, 1 TargetRead, 2 SourceCopy,
   * 3 TargetCopy */
  int kind;
  /* IPS: the record's offset. BPS: the target offset the action writes. */
  uint64_t at;
  uint64_t length;
  /* IPS: a run's byte. BPS: the source offset (SourceRead, SourceCopy), the
   * patch offset (TargetRead) or the target offset (TargetCopy) it copies
   * from. */
  uint64_t from;
} vokt_patch_entry;

/* Called for each entry in order; context is the caller's. */
typedef void (*vokt_patch_visit)(void* context, const vokt_patch_entry* entry);

/* Reads the whole patch without a source and fills in *info; visit (when
 * not NULL) is told every record or action on the way. Nothing is kept, so
 * the memory taken does not grow with the patch. Fails as vokt_patch_apply
 * would on the patch's bytes (VOKT_NOT_A_PATCH, VOKT_PATCH_TRUNCATED,
 * VOKT_PATCH_MALFORMED; entries may have been visited before the fault); a
 * BPS patch whose own CRC-32 fails is described, with patch_crc_matches 0. */
VOKT_API int vokt_patch_describe(const unsigned char* patch, size_t patch_len,
                                 vokt_patch_info* info, vokt_patch_visit visit, void* context,
                                 vokt_message* message);

/* The CRC-32 of BPS (zlib's) of bytes[0..len). */
VOKT_API uint32_t vokt_crc32(const unsigned char* bytes, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* VOKT_PATCH_H */
