// Whether this test binary is built with AddressSanitizer, which changes
// what a test may expect of memory: it keeps freed memory back on purpose,
// so the peak a process reaches no longer follows what the code holds.
// Defines VOKT_UNDER_ASAN when it is. GCC says so with a macro, Clang through
// __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VOKT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOKT_UNDER_ASAN 1
#endif
#endif
