/* Makes the patch that turns ORIGINAL into EDITED (IPS or BPS, from the
 * patch's name), applies it to ORIGINAL again to check it, and writes it,
 * through vokt_patch.h. Usage: patch ORIGINAL EDITED PATCH.ips|PATCH.bps */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vokt_patch.h>

/* Returns a malloc-family block that the caller frees. Room is made before the first read, so an
   empty file gives a non-NULL block with size 0, and NULL can stand for failure in main. */
static unsigned char* read_file(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  unsigned char* bytes = NULL;
  size_t have = 0, room = 0, got;
  if (f == NULL) return NULL;
  do {
    if (have == room) {
      unsigned char* more;
      /* The room grows to 65536, 196608, then 458752 bytes, so large files need few reallocations. */
      room = room * 2 + 65536;
      more = (unsigned char*)realloc(bytes, room);
      if (more == NULL) break;
      bytes = more;
    }
    got = fread(bytes + have, 1, room - have, f);
    have += got;
  } while (got != 0);
  fclose(f);
  *size = have;
  return bytes;
}

int main(int argc, char** argv) {
  unsigned char *original, *edited;
  size_t original_len = 0, edited_len = 0, name_len;
  vokt_bytes patch = {NULL, 0, NULL}, result = {NULL, 0, NULL};
  vokt_message message;
  int format, status;
  FILE* out;
  if (argc != 4) {
    fprintf(stderr, "usage: patch ORIGINAL EDITED PATCH.ips|PATCH.bps\n");
    return 2;
  }
  name_len = strlen(argv[3]);
  /* The match is case-sensitive and needs something before the ending: "a.ips" gives IPS, while
     "a.IPS" and a bare ".ips" give BPS. */
  format = name_len > 4 && strcmp(argv[3] + name_len - 4, ".ips") == 0 ? VOKT_IPS : VOKT_BPS;
  original = read_file(argv[1], &original_len);
  edited = read_file(argv[2], &edited_len);
  if (original == NULL || edited == NULL) {
    fprintf(stderr, "cannot read the images\n");
    return 1;
  }
  status = vokt_patch_create(original, original_len, edited, edited_len, format, NULL, 0, &patch,
                             &message);
  if (status != VOKT_OK) {
    fprintf(stderr, "create: %s\n", message.text);
    return 1;
  }
  /* The check works in memory, before the output is opened, so a patch that fails it does not
     overwrite an existing file. */
  status =
      vokt_patch_apply(original, original_len, patch.data, patch.size, 0, &result, NULL, &message);
  if (status != VOKT_OK) {
    fprintf(stderr, "apply: %s\n", message.text);
    return 1;
  }
  /* Sizes are compared first, so memcmp does not read past the end of a shorter result. */
  if (result.size != edited_len || memcmp(result.data, edited, edited_len) != 0) {
    fprintf(stderr, "the patch does not make the edited image\n");
    return 1;
  }
  out = fopen(argv[3], "wb");
  /* fclose writes out what is still buffered, so its result counts as part of the write. */
  if (out == NULL || fwrite(patch.data, 1, patch.size, out) != patch.size || fclose(out) != 0) {
    fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  printf("%s patch of %lu bytes, applied and checked\n", format == VOKT_IPS ? "IPS" : "BPS",
         (unsigned long)patch.size);
  vokt_bytes_free(&patch);
  vokt_bytes_free(&result);
  free(original);
  free(edited);
  return 0;
}
