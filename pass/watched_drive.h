#pragma once
// One watched drive: everything that belongs to it, in one value that each
// of its passes is handed. A process serves several drives by holding
// several of these; nothing of a drive lives anywhere else.

#include <memory>
#include <string>

#include "drives/drives.h"
#include "history/history_store.h"
#include "identity/global_settings.h"
#include "outlook/pass_outlook.h"
#include "publish/published_file.h"
#include "settings/settings.h"

namespace kelvra {

struct WatchedDrive {
  // dir: the drive's directory relative to the program directory, empty
  // for the program directory's own drive, else an instance directory and
  // a '/' ("d/"). argument: the drive named for its passes (a command-line
  // argument, an instance's letter), empty to take the settings' Drive.
  // instance: one drive among several, each with a program directory of its
  // own: it names its metrics file after its drive, links the overview of
  // the directory above, and in the package reads its settings from
  // PackagedSettingsDir()/<letter>/Kelvra.dat when that stands. The log
  // starts as InitLog leaves it.
  WatchedDrive(const std::string& dir, const std::string& argument, bool instance);
  // The drive of the instance directory named letter (lower case) under
  // the program directory: its settings there, or, in the package, in
  // PackagedSettingsDir()/<letter>/Kelvra.dat when that stands.
  static std::unique_ptr<WatchedDrive> OfInstance(char letter);
  WatchedDrive(const WatchedDrive&) = delete;
  WatchedDrive& operator=(const WatchedDrive&) = delete;

  // The drive's directory and what a missing settings file there names.
  SettingsPlace Place;
  std::string Argument;
  bool Instance = false;
  // The program directory's drive of a service that also checks instance
  // drives: the service writes the overview of all drives after each tick,
  // so this drive's pass links it and leaves it alone.
  bool OverviewByService = false;

  tSettings Settings;
  tLog Log;  // its CSV files lie in the drive's directory
  UsageHistory History;
  DriveOutlook Outlook;
  DriveQueryMemory Query;
  DrivePublishedFiles Published;

  // The drive's directory, as Place.Dir.
  const std::string& Dir() const { return Place.Dir; }
  // A file of the drive: a relative name lies in its directory, an
  // absolute one stands as given.
  std::string PathOf(const std::string& name) const;
  // How its letters lead to a directory, by its settings as they stand.
  DriveRoute Route() const { return RouteOf(Settings, Place); }
};

}  // namespace kelvra
