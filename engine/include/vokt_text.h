/* vokt_text.h: game text, tables and scripts, for C and every language that
 * can call C (the WebAssembly module exports these calls as they are).
 *
 * A game stores its dialogue in an encoding of its own, written down as a
 * table file (".tbl": "41=A", "80=th", "/FF=<end>", "*FE=<br>"). With a
 * table, a block of the game's bytes reads as strings, which a dump writes
 * as a script a translator edits (txt, the script inserters' convention, or
 * a gettext PO catalogue); encoding makes the edited script a block again,
 * each changed string in the shortest bytes the table allows, each
 * unchanged one in its old bytes. These are the very rules `quorvane text
 * dump` and `quorvane text encode` apply: the same input gives the same
 * bytes.
 *
 * Refusals name where they are: each problem of a table or script comes
 * with its line and column (counted in characters, from 1; line 0 for the
 * file as a whole) and a sentence for the user, such as "the table has no
 * entry for \"q\"". A call that fails makes nothing.
 *
 * Threads: a table is read-only once made, and any number of threads may
 * dump and encode with it at once. No other state is kept between calls.
 * Tables, scripts and blocks are untrusted: any bytes end in a result or a
 * refusal. */
#ifndef VOKT_TEXT_H
#define VOKT_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "vokt/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses of these calls. Their numbers are apart from vokt.h's. */
#define VOKT_TEXT_OK 0
#define VOKT_TEXT_BAD_TABLE 96    /* the table file has a fault */
#define VOKT_TEXT_BAD_SCRIPT 97   /* the script cannot be read, or not be encoded */
#define VOKT_TEXT_BAD_BLOCK 98    /* the block's strings cannot be read, or not be written as txt */
#define VOKT_TEXT_BAD_ARGUMENT 99 /* a NULL where a value is needed, a format no call knows */
#define VOKT_TEXT_OUT_OF_MEMORY 100

/* A short English text for a status ("the table has a fault"), never NULL. */
VOKT_API const char* vokt_text_status_text(int status);

/* The script formats. */
#define VOKT_SCRIPT_TXT 0
#define VOKT_SCRIPT_PO 1

#define VOKT_TEXT_MESSAGE_SIZE 256

/* One problem: where, and what (cut to fit, always ended by a 0). */
typedef struct vokt_text_problem {
  uint32_t line; /* 0: the file as a whole */
  uint32_t column;
  char message[VOKT_TEXT_MESSAGE_SIZE];
} vokt_text_problem;

/* Where a call leaves its problems: the caller gives `problems[0..cap)`
 * (cap may be 0), the call writes the first `cap` and sets `count` to how
 * many there were in all, 0 when it succeeds. */
typedef struct vokt_text_problems {
  vokt_text_problem* problems;
  size_t cap;
  size_t count;
} vokt_text_problems;

/* A pointer table at the start of a block: `count` pointers of `format`
 * ("le16", "be16", "le24", "be24", "le32" or "be32") at byte `at`, each
 * the offset of its string in the block plus `base`. */
typedef struct vokt_text_pointers {
  uint64_t at;
  uint64_t base;
  uint32_t count;
  const char* format;
} vokt_text_pointers;

/* Bytes a call made (a script, a block): free them with vokt_text_free. */
typedef struct vokt_text_bytes {
  unsigned char* data;
  size_t size;
} vokt_text_bytes;

/* Frees what *bytes holds and sets it empty; NULL and an empty one are
 * allowed. */
VOKT_API void vokt_text_free(vokt_text_bytes* bytes);

typedef struct vokt_text_table vokt_text_table;

/* Reads the table file source[0..len) (UTF-8, a byte-order mark allowed)
 * into *table, which the caller frees with vokt_text_table_free.
 * VOKT_TEXT_BAD_TABLE with a problem for each bad line: a key that is not
 * hex, an odd number of digits, an entry without text, one key given two
 * texts. `problems` may be NULL. */
VOKT_API int vokt_text_table_read(const unsigned char* source, size_t len, vokt_text_table** table,
                                  vokt_text_problems* problems);
VOKT_API void vokt_text_table_free(vokt_text_table* table);

/* The strings of block[0..len) as a script of `format`, in *script (emptied
 * first). `pointers` NULL: the strings follow one another from the block's
 * start. `header` (len bytes, may be 0) is lines "name: value", each ended
 * by "\n", which the script names at its head as `quorvane text dump` does
 * (image, offset, table, pointers). VOKT_TEXT_BAD_BLOCK when the pointer
 * table does not lie in the block or a pointer locates no byte of it, or a
 * string begins with "#" or "//", which a txt script cannot hold;
 * VOKT_TEXT_BAD_ARGUMENT for an unknown format or pointer format. */
VOKT_API int vokt_text_dump(const vokt_text_table* table, const unsigned char* block, size_t len,
                            const vokt_text_pointers* pointers, int format, const char* header,
                            size_t header_len, vokt_text_bytes* script,
                            vokt_text_problems* problems);

/* The script source[0..len) of `format` made into a block, in *block
 * (emptied first). old[0..old_len) is the block the script was dumped from
 * (old NULL: none): strings whose text it already holds keep their bytes,
 * and bytes that are no string stay. VOKT_TEXT_BAD_SCRIPT with every
 * problem: a line the script's format does not allow, text the table cannot
 * encode, a string count the pointer table does not have, a pointer too
 * narrow for its string's offset, a string that would not read back. */
VOKT_API int vokt_text_encode(const vokt_text_table* table, const unsigned char* source, size_t len,
                              int format, const vokt_text_pointers* pointers,
                              const unsigned char* old, size_t old_len, vokt_text_bytes* block,
                              vokt_text_problems* problems);

#ifdef __cplusplus
}
#endif

#endif /* VOKT_TEXT_H */
