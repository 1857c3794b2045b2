#pragma once

namespace kelvra {

// Has the C library's allocator hand memory back to the system as soon as
// it is freed at the top of the heap, instead of keeping up to 128 kB of it
// for later: the service frees what a check pass needed (the JPEG encoder's
// working memory above all) and then sleeps five minutes. Call it before
// the first allocation that matters; it affects the whole process.
void ReturnFreedMemoryPromptly();

}  // namespace kelvra
