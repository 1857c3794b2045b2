#include "commands/run_add.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/exit_status.h"
#include "drives/mount_table.h"
#include "identity/app_paths.h"
#include "identity/global_settings.h"
#include "os/env.h"
#include "pass/watched_drive.h"
#include "service/file_system_drives.h"
#include "settings/settings.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

int Refuse(const std::string& why) {
  std::fprintf(stderr, "kelvra: --add: %s\n", CleanText(why).c_str());
  return kExitFailure;
}

std::string Upper(char letter) { return std::string(1, static_cast<char>(letter - 'a' + 'A')); }

}  // namespace

int RunAdd(const std::string& mount_point) {
  InitGlobalSettings();  // the program directory becomes current, as at a start
  Env* env = GetEnv();
  const std::string mount = NormalPath(mount_point);
  std::string table;
  if (!env->ReadFile("/proc/self/mountinfo", &table))
    return Refuse("the mount table cannot be read");
  const std::string device = DeviceMountedAt(table, mount);
  if (device.empty())
    return Refuse("no file system is mounted at " + QuoteExcerpt(mount) +
                  " (findmnt lists the mount points)");

  // The program directory's own drive: its settings give the new drive's,
  // and it watches a file system of its own. In the package they are the
  // conffile in /etc, read there rather than through the service's
  // directory.
  WatchedDrive own("", "", IsInstanceDirectory());
  if (!PackagedSettingsDir().empty()) own.Place.File = PackagedSettingsDir() + kSettingsFileName;
  const SettingsVerdict verdict = JudgeSettingsFile(own.Place, "", own.Settings, own.Log);
  if (!verdict.unusable.empty()) return Refuse(verdict.unusable);

  const auto refuse_watched = [&](WatchedDrive& drive) -> bool {
    const std::string watched = WatchedMountPoint(drive);
    return !watched.empty() && DeviceMountedAt(table, watched) == device;
  };
  if (refuse_watched(own))
    return Refuse("the file system mounted at " + QuoteExcerpt(mount) +
                  " is watched already, by drive " + CleanText(own.Settings.Drive));
  // In the package this runs as root: what the service's user may change
  // is read without following links.
  for (const std::unique_ptr<WatchedDrive>& drive :
       ReadInstanceDrives(/*without_links=*/!PackagedSettingsDir().empty())) {
    if (refuse_watched(*drive))
      return Refuse("the file system mounted at " + QuoteExcerpt(mount) +
                    " is watched already, by drive " + CleanText(drive->Settings.Drive) + " (" +
                    SettingsFileOf(drive->Place) + ")");
  }

  const char letter = NextFreeLetter(TakenLetters(own.Settings.Drive));
  if (letter == 0) return Refuse("every drive letter from D to Z is taken");
  const std::string file = AdministratorSettingsFile(letter);
  std::string error;
  if (!WriteNewInstanceSettings(letter, mount, own.Settings, own.Log, file, &error))
    return Refuse(error);
  const std::string shown = file[0] == '/' ? file : GlobalSettings.AppDir + file;
  const std::string text =
      "Drive " + Upper(letter) + " watches the file system mounted at " + CleanText(mount) +
      ".\nIts settings: " + CleanText(shown) +
      "\nThe running service checks it at once after a reload (" +
      (PackagedSettingsDir().empty() ? std::string("kelvra --reload PID")
                                     : std::string("systemctl reload kelvra")) +
      "), or else from its next start.\n";
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kelvra
