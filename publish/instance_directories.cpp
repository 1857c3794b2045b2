#include "publish/instance_directories.h"

#include <cerrno>

#include "os/env.h"
#include "settings/settings.h"

namespace kelvra {

std::vector<InstanceDirectory> FindInstanceDirectories(const std::string& program_dir) {
  Env* env = GetEnv();
  std::vector<InstanceDirectory> found;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    InstanceDirectory instance;
    instance.Letter = letter;
    instance.Path = program_dir + letter + "/";
    if (env->GetFileType(program_dir + letter, false) != FileType::kDirectory) continue;
    if (!env->MayUseDirectory(instance.Path, false)) {
      instance.Error = errno;
      found.push_back(instance);
      continue;
    }
    const std::string ring = instance.Path + static_cast<char>(letter - 'a' + 'A') + ".log";
    if (env->GetFileType(instance.Path + kSettingsFileName, false) == FileType::kMissing &&
        env->GetFileType(ring, false) == FileType::kMissing)
      continue;
    found.push_back(instance);
  }
  return found;
}

}  // namespace kelvra
