#include "os/memory_tuning.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kelvra {
namespace {

// The page-aligned address ranges of the program's read-only segments:
// headers and symbols, code, constants and unwind tables.
struct ReadOnlySegments {
  static constexpr int kMax = 8;
  uintptr_t begin[kMax];
  uintptr_t end[kMax];
  int count = 0;
};

int CollectReadOnlySegments(dl_phdr_info* info, size_t, void* data) {
  auto* segments = static_cast<ReadOnlySegments*>(data);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum && segments->count < ReadOnlySegments::kMax; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    segments->begin[segments->count] = begin & ~(page - 1);
    segments->end[segments->count] = (begin + header.p_memsz + page - 1) & ~(page - 1);
    ++segments->count;
  }
  return 1;  // the program itself comes first; the libraries are not ours
}

}  // namespace

void ReturnFreedMemoryPromptly() {
  // Freed memory above this size at the top of a heap is returned at once;
  // a pass's leftovers stay below it.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024);
  // Grow the heap by what is asked for only, so that nothing is kept in
  // reserve between passes.
  mallopt(M_TOP_PAD, 0);
  // Blocks of 64 kB and more get pages of their own, given back when freed.
  // The JPEG encoder's 64 kB output buffer, made and freed each pass, would
  // otherwise land in a different place of the heap from pass to pass and
  // leave the heap holding one or two more pages after some passes than
  // after others; this way the memory a pass leaves behind is the same
  // every pass. It costs one mmap and one munmap a pass.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void ReleaseStartUpPages() {
  ReadOnlySegments segments;
  dl_iterate_phdr(CollectReadOnlySegments, &segments);
  for (int i = 0; i < segments.count; ++i) {
    void* const begin = reinterpret_cast<void*>(segments.begin[i]);
    const size_t length = segments.end[i] - segments.begin[i];
    // Faults in the constants then read the one page they need. Code is
    // read ahead all the same (the kernel treats executable mappings as
    // random access of its own), but maps only the 64 kB around a fault.
    madvise(begin, length, MADV_RANDOM);
    // Unmaps and reclaims the pages that no other process maps. Unlike
    // MADV_DONTNEED it never discards a page that was written (a
    // debugger's breakpoint), so it is safe on any of these segments.
    madvise(begin, length, MADV_PAGEOUT);
  }
  // What reclaim left in the page cache (pages read ahead but never
  // mapped, or kept active) would be mapped again by the next fault near
  // them; dropping the file's unmapped clean pages leaves only what the
  // passes read.
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

}  // namespace kelvra
