/* Packs a text into one stream and unpacks it again, through vokt.h. */
#include <stdio.h>
#include <string.h>
#include <vokt.h>

int main(void) {
  static const char text[] = "ABCDABCDXYXYXYABCD, and ABCDABCD once more";
  unsigned char packed[256], unpacked[256];
  size_t packed_len, unpacked_len, consumed;
  int status;

  /* The 0 asks for the greedy mode, not the smallest. strlen leaves out the terminating NUL, so 42
     bytes go in. */
  status =
      vokt_pack((const unsigned char*)text, strlen(text), packed, sizeof packed, 0, &packed_len);
  if (status != VOKT_OK) {
    fprintf(stderr, "pack: %s\n", vokt_status_text(status));
    return 1;
  }
  /* Only the first packed_len bytes were written; the rest of packed is uninitialised. */
  status = vokt_unpack(packed, packed_len, unpacked, sizeof unpacked, &unpacked_len, &consumed);
  if (status != VOKT_OK) {
    fprintf(stderr, "unpack: %s\n", vokt_status_text(status));
    return 1;
  }
  /* Lengths are compared first, so memcmp runs only when both sides hold that many bytes. */
  if (unpacked_len != strlen(text) || memcmp(unpacked, text, unpacked_len) != 0) {
    fprintf(stderr, "the bytes came back different\n");
    return 1;
  }
  printf("vokt %s: %lu bytes packed into %lu and back\n", vokt_version(),
         (unsigned long)unpacked_len, (unsigned long)packed_len);
  return 0;
}
