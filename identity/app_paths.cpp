/*
 * Holds the program directory, the instance flag and the packaged settings directory in
 * process-wide statics that main sets before use. Path queries are answered from these, falling
 * back to the executable's own directory when none was set. Registered program paths come from the
 * registry's App Paths key, and any failure there gives an empty result.
 */
#include "identity/app_paths.h"

#include "os/env.h"
#include "registry/registry.h"

namespace kelvra {
namespace {

// A function-local static is constructed on first use, so it is ready even when called during
// another file's static initialization.
std::string& BuiltInProgramDir() {
  static std::string dir;
  return dir;
}

bool gInstanceDirectory = false;

std::string& SettingsDir() {
  static std::string dir;
  return dir;
}

void ReplaceFirst(std::string* text, const std::string& from, const std::string& to) {
  const size_t at = text->find(from);
  if (at != std::string::npos) text->replace(at, from.size(), to);
}

}  // namespace

std::string GetAppDir() {
  const std::string path = GetAppPath("");
  // GetAppPath already ends in '/', so slash + 1 keeps the whole text; an empty path has no slash
  // and is returned as it is.
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? path : path.substr(0, slash + 1);
  GetEnv()->SetCurrentDir(dir);
  return dir;
}

void SetBuiltInProgramDir(const std::string& dir) {
  // Adds the trailing '/' that callers append names to: "/var/lib/k" becomes "/var/lib/k/". An
  // empty dir stays empty, so GetAppPath falls back to the executable.
  BuiltInProgramDir() = dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

void SetInstanceDirectory(bool instance) { gInstanceDirectory = instance; }

bool IsInstanceDirectory() { return gInstanceDirectory; }

void SetPackagedSettingsDir(const std::string& dir) {
  SettingsDir() = dir.empty() || dir.back() == '/' ? dir : dir + '/';
}

const std::string& PackagedSettingsDir() { return SettingsDir(); }

std::string GetAppPath(const std::string& name) {
  if (!name.empty()) return GetRegisteredAppPath(name);
  if (!BuiltInProgramDir().empty()) return BuiltInProgramDir();
  const std::string exe = GetEnv()->ExecutablePath();
  const size_t slash = exe.find_last_of('/');
  // "/usr/bin/kelvra" gives "/usr/bin/"; a path with no '/', including an empty one, gives an
  // empty directory.
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string GetRegisteredAppPath(const std::string& name) {
  try {
    Registry registry(kKeyRead);
    registry.SetRootKey(RootKey::kLocalMachine);
    if (!registry.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name,
                          false)) {
      return {};
    }
    // When there is no Path value, the key's default value is returned unchanged.
    if (!registry.ValueExists("Path")) return registry.ReadString("");
    // A Path ending in a backslash gives a doubled one before the name; the
    // first doubled backslash is undone before the first semicolon (a list
    // separator) becomes a separator, so a Path ending in ';' keeps two.
    std::string path = registry.ReadString("Path") + "\\" + name;
    ReplaceFirst(&path, "\\\\", "\\");
    ReplaceFirst(&path, ";", "\\");
    return path;
  } catch (...) {
    return {};
  }
}

}  // namespace kelvra
