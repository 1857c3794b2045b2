#include "os/memory_tuning.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kelvra {
namespace {

// The page-aligned address ranges of the read-only segments (headers and
// symbols, code, constants and unwind tables) of the program and of the
// shared libraries it has loaded; the program's come first.
struct ReadOnlySegments {
  static constexpr int kMax = 64;
  uintptr_t begin[kMax];
  uintptr_t end[kMax];
  bool program[kMax];
  int count = 0;
  bool program_seen = false;
};

int CollectReadOnlySegments(dl_phdr_info* info, size_t, void* data) {
  auto* segments = static_cast<ReadOnlySegments*>(data);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The kernel's vDSO is no file; its pages are not ours to drop.
  const uintptr_t vdso = getauxval(AT_SYSINFO_EHDR);
  const uintptr_t headers = reinterpret_cast<uintptr_t>(info->dlpi_phdr);
  if (vdso != 0 && headers >= vdso && headers < vdso + 4 * page) return 0;
  const bool program = !segments->program_seen;  // the program itself comes first
  segments->program_seen = true;
  for (int i = 0; i < info->dlpi_phnum && segments->count < ReadOnlySegments::kMax; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
    const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    segments->begin[segments->count] = begin & ~(page - 1);
    segments->end[segments->count] = (begin + header.p_memsz + page - 1) & ~(page - 1);
    segments->program[segments->count] = program;
    ++segments->count;
  }
  return 0;
}

// Whether every page of [begin, end) that is mapped is still the file's own
// page: none was copied on a write (a debugger's breakpoint, a relocation
// in code). False as well when the page map cannot be read.
bool OnlyFilePages(int pagemap, uintptr_t begin, uintptr_t end, uintptr_t page) {
  constexpr uint64_t kPresent = 1ULL << 63;
  constexpr uint64_t kFileOrShared = 1ULL << 61;
  uint64_t entries[512];
  for (uintptr_t at = begin; at < end;) {
    const size_t count = std::min<uintptr_t>((end - at) / page, 512);
    const size_t bytes = count * sizeof entries[0];
    if (pread(pagemap, entries, bytes, static_cast<off_t>(at / page * sizeof entries[0])) !=
        static_cast<ssize_t>(bytes))
      return false;
    for (size_t i = 0; i < count; ++i)
      if ((entries[i] & kPresent) != 0 && (entries[i] & kFileOrShared) == 0) return false;
    at += count * page;
  }
  return true;
}

// Gives back the program's own start-up pages: they are private to it.
void ReleaseProgramPages(void* begin, size_t length) {
  // Faults in the constants then read the one page they need. Code is
  // read ahead all the same (the kernel treats executable mappings as
  // random access of its own), but maps only the 64 kB around a fault.
  madvise(begin, length, MADV_RANDOM);
  // Unmaps and reclaims the pages that no other process maps. Unlike
  // MADV_DONTNEED it never discards a page that was written (a
  // debugger's breakpoint), so it is safe on any of these segments.
  madvise(begin, length, MADV_PAGEOUT);
}

}  // namespace

void ReturnFreedMemoryPromptly() {
  // One heap for every thread. Each thread that allocates would otherwise
  // get an arena of its own, whose pages, a free list and a top chunk stay
  // resident although the service thread and the workers never allocate at
  // the same moment.
  mallopt(M_ARENA_MAX, 1);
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
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  for (int i = 0; i < segments.count; ++i) {
    void* const begin = reinterpret_cast<void*>(segments.begin[i]);
    const size_t length = segments.end[i] - segments.begin[i];
    // Pages another process maps as well (every page of the C library,
    // and the program's own where instances for other drives run the same
    // executable) are left alone by reclaim; unmapping them from this
    // process is what leaves only the ones the passes use. They come back
    // from the page cache on the next use. A page copied on a write would
    // be lost by that, so a segment holding one is only reclaimed (the
    // program's) or left alone (a library's).
    const bool only_file_pages =
        pagemap >= 0 && OnlyFilePages(pagemap, segments.begin[i], segments.end[i], page);
    if (segments.program[i]) {
      ReleaseProgramPages(begin, length);
      if (only_file_pages) madvise(begin, length, MADV_DONTNEED);
      continue;
    }
    if (only_file_pages) madvise(begin, length, MADV_DONTNEED);
  }
  if (pagemap >= 0) close(pagemap);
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
