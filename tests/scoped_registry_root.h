#pragma once
// Points the registry at a fresh temp directory for the life of the object,
// so that tests never touch the machine's own registry tree.

#include <cstdlib>
#include <string>

#include "tests/test_support.h"

namespace kelvra {
namespace testing_support {

class ScopedRegistryRoot {
 public:
  ScopedRegistryRoot() { Point(dir_.path()); }
  ~ScopedRegistryRoot() { ::unsetenv("KELVRA_REGISTRY_ROOT"); }
  ScopedRegistryRoot(const ScopedRegistryRoot&) = delete;
  ScopedRegistryRoot& operator=(const ScopedRegistryRoot&) = delete;

  // The temp directory (the root unless Point moved it).
  const std::string& path() const { return dir_.path(); }
  // Uses another path as the root, e.g. one that is missing or unusable.
  void Point(const std::string& root) { ::setenv("KELVRA_REGISTRY_ROOT", root.c_str(), 1); }

 private:
  ScopedTempDir dir_;
};

}  // namespace testing_support
}  // namespace kelvra
