// Registry key paths and value names, whatever they hold: nothing is ever
// created outside the registry root, nothing inside it is a link, and a
// value written under a name reads back under it.
//
// Input: a key path, a NUL, a value name, a NUL, the value's text.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "registry/registry.h"

namespace {

namespace fs = std::filesystem;

// A private directory holding the registry root and one file beside it.
struct Sandbox {
  std::string dir;
  std::string root;
  Sandbox() {
    // In memory where the machine offers it: every input makes and removes
    // directories.
    std::string templ = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    templ += "/kelvra-fuzz-registry-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) kelvra::fuzzing::Fail("no temp directory");
    dir = templ;
    root = dir + "/root";
    ::setenv("KELVRA_REGISTRY_ROOT", root.c_str(), 1);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

std::string NextPart(const uint8_t*& p, const uint8_t* end) {
  std::string part;
  while (p < end && *p != 0) part += static_cast<char>(*p++);
  if (p < end) ++p;
  return part;
}

void CheckTree(const Sandbox& sandbox) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sandbox.dir, ec))
    kelvra::fuzzing::Check(entry.path().filename() == "root",
                           "created beside the root: " + entry.path().string());
  if (!fs::exists(sandbox.root)) return;
  for (auto it = fs::recursive_directory_iterator(sandbox.root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    kelvra::fuzzing::Check(::lstat(it->path().c_str(), &st) == 0, "entry vanished");
    kelvra::fuzzing::Check(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode),
                           "neither directory nor file: " + it->path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using kelvra::fuzzing::Check;
  const Sandbox& sandbox = TheSandbox();
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const std::string key = NextPart(p, end);
  const std::string name = NextPart(p, end);
  const std::string value(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  try {
    Registry registry(kKeyAllAccess);
    registry.SetRootKey(RootKey::kLocalMachine);
    if (registry.OpenKey(key, true)) {
      Check(registry.KeyExists("\\" + registry.CurrentPath()) || registry.CurrentPath().empty(),
            "the open key does not exist");
      bool written = true;
      try {
        registry.WriteString(name, value);
      } catch (const ERegistryException&) {
        written = false;
      }
      if (written) {
        Check(registry.GetDataType(name) == ValueType::kString, "written value has no type");
        Check(registry.ReadString(name) == value, "value reads back otherwise");
      }
      registry.OpenKey(name, true);
    }
    registry.DeleteKey(key);
  } catch (const ERegistryException&) {
  }
  CheckTree(sandbox);
  std::error_code ec;
  fs::remove_all(sandbox.root, ec);
  return 0;
}
