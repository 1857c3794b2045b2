#include "os/memory_tuning.h"

#include <malloc.h>

namespace kelvra {

void ReturnFreedMemoryPromptly() {
  // Freed memory above this size at the top of a heap is returned at once;
  // a pass's leftovers stay below it.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024);
  // Grow the heap by what is asked for only, so that nothing is kept in
  // reserve between passes.
  mallopt(M_TOP_PAD, 0);
}

}  // namespace kelvra
