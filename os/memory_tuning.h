#pragma once

namespace kelvra {

// Has the C library's allocator hand memory back to the system as soon as
// it is freed at the top of the heap, instead of keeping up to 128 kB of it
// for later: the service frees what a check pass needed (the JPEG encoder's
// working memory above all) and then sleeps five minutes. Call it before
// the first allocation that matters; it affects the whole process. Large
// blocks (64 kB and more) are mapped on their own, so that the memory a
// pass leaves behind does not depend on where they fell. Every thread
// allocates from the one main heap; call it before any thread starts.
void ReturnFreedMemoryPromptly();

// Gives back the pages of code and constants that start-up brought in.
// The program's own are unmapped and dropped from the page cache, and later
// faults in its constants read single pages instead of reading ahead; those
// of the shared libraries (the C library above all) are unmapped from this
// process only, as other processes share them. They are clean copies of
// their files, so whatever runs later maps its pages in again; the link
// lays a check pass's code out together (see CMakeLists.txt), so that only
// a few windows of code come back. A library segment holding a page copied
// on a write (a debugger's breakpoint) is left as it is. Call once, when
// start-up is over and before the passes begin. Failures are ignored: the
// pages then stay.
void ReleaseStartUpPages();

}  // namespace kelvra
