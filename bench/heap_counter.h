// Heap accounting for the benchmarks: the program's global allocation
// functions are replaced (in heap_counter.cpp) by ones that count the bytes
// held, so a benchmark can report the peak heap of the calls it times.
// Safe from several threads at once.
#pragma once

#include <cstddef>

namespace vokt::bench {

// Starts a new peak from the bytes held now, and returns that count.
std::size_t ResetHeapPeak();

// The most bytes held since the last ResetHeapPeak.
std::size_t HeapPeak();

}  // namespace vokt::bench
