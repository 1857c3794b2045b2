#include "pass/watched_drive.h"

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

std::string WatchedDrive::PathOf(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return name;
  return Place.Dir + name;
}

}  // namespace kelvra
