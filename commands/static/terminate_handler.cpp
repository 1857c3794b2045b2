// Linked into the statically linked service in place of the C++ runtime's
// handler for an exception that nobody catches. The runtime's own handler
// names the exception's type in demangled form, and the demangler behind it
// is some 50 kB of code that the service would map for that alone. This
// one prints the same report with the type's mangled name (c++filt reads
// it) and aborts as the runtime's does.

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    std::fputs("terminate called recursively\n", stderr);
    std::abort();
  }
  terminating = true;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "  what():  %s\n", e.what());
  } catch (...) {
  }
  std::abort();
}

}  // namespace __gnu_cxx
