#pragma once
// The heap of a process that answers one request and exits (the CGI
// programs). Such a process fills a few MB of arrays (the strikes, the read
// buffer, the picture's rows and its PNG) and frees some of them on the way;
// by default each large block is a mapping of its own, returned when freed,
// so every block brings in all its pages anew, and each small page fault
// costs about as much as a microsecond of work. Here the blocks come from
// one heap, grown at once by 32 MB (then 16 MB beyond each growth) and kept
// to the exit, its first 32 MB advised for transparent huge pages: the
// request touches a few large pages instead of hundreds of small ones, and
// memory freed is used again. Blocks of 64 MB and more (a long window's
// strikes) stay mappings of their own. Advice only: where huge pages are
// off, the blocks still share the heap. Nothing is done under the
// sanitizers, whose allocator is their own.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

inline void heap_for_one_request() {
#if !defined(__SANITIZE_ADDRESS__)
  constexpr int kMapFrom = 64 << 20;   // blocks this large are mappings
  constexpr int kDefaultMapFrom = 128 << 10;
  constexpr size_t kHeap = size_t{32} << 20;
  constexpr int kGrowBy = 16 << 20;    // the heap grows this much beyond a block
  constexpr int kKeep = 256 << 20;     // free memory at the heap's top is kept
  if (mallopt(M_MMAP_THRESHOLD, kMapFrom) != 1) return;
  // No pad yet: the first growth is the block alone, so that the heap's top
  // tells whether the block is the heap just grown.
  mallopt(M_TOP_PAD, 0);
  // The first block grows the heap; the advice covers it, and freeing it
  // leaves it to the request. Where the address space is too small for it,
  // everything stays as it was.
  void* block = std::malloc(kHeap);
  if (!block) {
    mallopt(M_MMAP_THRESHOLD, kDefaultMapFrom);
    return;
  }
  mallopt(M_TRIM_THRESHOLD, kKeep);
  mallopt(M_TOP_PAD, kGrowBy);
  const long page = sysconf(_SC_PAGESIZE);
  const void* top = sbrk(0);
  if (page > 0 && top != reinterpret_cast<void*>(-1)) {
    const auto step = static_cast<uintptr_t>(page);
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + step - 1) & ~(step - 1);
    const auto to = reinterpret_cast<uintptr_t>(top);
    // Only the heap just grown for the block (were the block a mapping of
    // its own, the heap's top would lie elsewhere).
    if (to > from && to - from <= kHeap + step) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  std::free(block);
#endif
}
