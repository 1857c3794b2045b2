#pragma once

namespace kelvra {

// Has the C library's allocator hand memory back to the system as soon as
// it is freed at the top of the heap, instead of keeping up to 128 kB of it
// for later: the service frees what a check pass needed (the JPEG encoder's
// working memory above all) and then sleeps five minutes. Call it before
// the first allocation that matters; it affects the whole process. Large
// blocks (64 kB and more) are mapped on their own, so that the memory a
// pass leaves behind does not depend on where they fell.
void ReturnFreedMemoryPromptly();

// Gives back the pages of the program's own code and constants (not those
// of the shared libraries) that start-up brought in: unmaps them and drops
// them from the page cache, and has later faults in the constants read
// single pages instead of reading ahead. They are clean copies of the
// executable file, so whatever runs later reads its pages in again; the
// link lays a check pass's code out together (see CMakeLists.txt), so that
// only a few windows of code come back. Call once, when start-up is over
// and before the passes begin. Failures are ignored: the pages then stay.
void ReleaseStartUpPages();

}  // namespace kelvra
