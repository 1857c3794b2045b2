#include "pass/watched_drive.h"

#include "identity/app_paths.h"
#include "os/env.h"
#include "text/text_helpers.h"

namespace kelvra {

WatchedDrive::WatchedDrive(const std::string& dir, const std::string& argument, bool instance)
    : Argument(argument), Instance(instance) {
  Place.Dir = dir;
  // A missing settings file of an instance names the drive its directory
  // is for; the package keeps the settings of such a drive in /etc.
  if (instance && !argument.empty()) {
    const std::string letter = UpperAscii(argument.substr(0, 1));
    Place.DefaultDrive = letter;
    const std::string& packaged = PackagedSettingsDir();
    if (!packaged.empty() && letter[0] >= 'A' && letter[0] <= 'Z') {
      const std::string file =
          packaged + static_cast<char>(letter[0] - 'A' + 'a') + "/" + kSettingsFileName;
      if (GetEnv()->GetFileType(file, /*follow_links=*/false) != FileType::kMissing)
        Place.File = file;
    }
  }
  InitLog(Log, dir);
}

std::unique_ptr<WatchedDrive> WatchedDrive::OfInstance(char letter) {
  const std::string name(1, letter);
  return std::make_unique<WatchedDrive>(name + "/", name, /*instance=*/true);
}

std::string WatchedDrive::PathOf(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return Place.Dir + name;
}

}  // namespace kelvra
