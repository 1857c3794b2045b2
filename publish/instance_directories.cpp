#include "publish/instance_directories.h"

#include <cerrno>

#include "identity/app_paths.h"
#include "os/env.h"
#include "settings/settings.h"

namespace kelvra {

std::array<bool, 26> LettersKeptInPackage() {
  std::array<bool, 26> kept{};
  const std::string& packaged = PackagedSettingsDir();
  if (packaged.empty()) return kept;
  Env* env = GetEnv();
  for (char letter = 'a'; letter <= 'z'; ++letter)
    kept[letter - 'a'] =
        env->GetFileType(packaged + letter + "/" + kSettingsFileName, false) != FileType::kMissing;
  return kept;
}

std::vector<InstanceDirectory> FindInstanceDirectories(const std::string& program_dir) {
  Env* env = GetEnv();
  // In the package the settings of a further drive may be kept in /etc.
  const std::array<bool, 26> kept_in_etc = LettersKeptInPackage();
  // One listing of the directory tells which letters stand there, rather
  // than a look at each of the 26 names (the overview asks at every pass).
  // A directory that cannot be listed has each name looked at.
  bool named[26] = {};
  const std::vector<std::string> names = env->FindFiles(program_dir, "", "");
  for (const std::string& name : names)
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') named[name[0] - 'a'] = true;
  std::vector<InstanceDirectory> found;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (!names.empty() && !named[letter - 'a']) continue;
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
    if (!kept_in_etc[letter - 'a'] &&
        env->GetFileType(instance.Path + kSettingsFileName, false) == FileType::kMissing &&
        env->GetFileType(ring, false) == FileType::kMissing)
      continue;
    found.push_back(instance);
  }
  return found;
}

}  // namespace kelvra
