#include "pass/watched_drive.h"

#include "identity/app_paths.h"
#include "os/env.h"
#include "text/text_helpers.h"

namespace kelvra {

WatchedDrive::WatchedDrive(const std::string& dir, const std::string& argument, bool instance)
    : Argument(argument), Instance(instance) {
  Place.Dir = dir;
  // A missing settings file of an instance names the drive its directory
  // is for.
  if (instance && !argument.empty()) Place.DefaultDrive = UpperAscii(argument.substr(0, 1));
  InitLog(Log, dir);
}

std::unique_ptr<WatchedDrive> WatchedDrive::OfInstance(char letter) {
  const std::string name(1, letter);
  auto drive = std::make_unique<WatchedDrive>(name + "/", name, /*instance=*/true);
  const std::string& packaged = PackagedSettingsDir();
  if (!packaged.empty()) {
    const std::string file = packaged + name + "/" + kSettingsFileName;
    if (GetEnv()->GetFileType(file, /*follow_links=*/false) != FileType::kMissing)
      drive->Place.File = file;
  }
  return drive;
}

std::string WatchedDrive::PathOf(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return Place.Dir + name;
}

}  // namespace kelvra
