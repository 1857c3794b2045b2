/*
 * Works out which drive letters already have an instance directory or packaged settings, picks a
 * free letter, and writes that instance's settings file without overwriting anything. It also
 * reads back the instance drives whose settings are usable and finds the mount point and device a
 * drive watches. Letters a and b are always treated as taken, and so is the letter of own_drive.
 */
#include "service/file_system_drives.h"

#include <cerrno>
#include <cstring>

#include "drives/drives.h"
#include "drives/mount_table.h"
#include "identity/app_paths.h"
#include "os/env.h"
#include "pass/check_pass.h"
#include "publish/instance_directories.h"
#include "report/refused_write.h"
#include "settings/instance_settings.h"
#include "text/text_helpers.h"

namespace kelvra {

std::array<bool, 26> TakenLetters(const std::string& own_drive) {
  std::array<bool, 26> taken{};
  // The own drive's letter is marked as well when its first character is a letter in either case.
  taken[0] = taken[1] = true;
  const std::string own = UpperAscii(own_drive.substr(0, 1));
  if (own.size() == 1 && own[0] >= 'A' && own[0] <= 'Z') taken[own[0] - 'A'] = true;
  Env* env = GetEnv();
  // Every one-letter lower-case name that FindFiles lists here or in the packaged directory marks
  // that letter taken, whatever kind of entry it is.
  std::vector<std::string> names = env->FindFiles("", "", "");
  const std::string& packaged = PackagedSettingsDir();
  if (!packaged.empty()) {
    const std::vector<std::string> kept = env->FindFiles(packaged, "", "");
    names.insert(names.end(), kept.begin(), kept.end());
  }
  for (const std::string& name : names)
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') taken[name[0] - 'a'] = true;
  return taken;
}

char NextFreeLetter(const std::array<bool, 26>& taken) {
  // Starts at d, so c is never handed out even when free; 0 means d to z are all taken.
  for (char letter = 'd'; letter <= 'z'; ++letter)
    if (!taken[letter - 'a']) return letter;
  return 0;
}

std::string DeviceMountedAt(const std::string& mountinfo, const std::string& mount_point) {
  const std::string wanted = NormalPath(mount_point);
  std::string device;
  size_t start = 0;
  while (start < mountinfo.size()) {
    size_t end = mountinfo.find('\n', start);
    if (end == std::string::npos) end = mountinfo.size();
    MountInfoLine line;
    // A later mount at the same point covers the earlier one.
    if (ParseMountInfoLine(std::string_view(mountinfo).substr(start, end - start), &line) &&
        line.mount_point == wanted)
      device = line.device;
    start = end + 1;
  }
  return device;
}

std::string WatchedMountPoint(WatchedDrive& drive) {
  // Works on a copy, so settling does not alter the drive's own settings.
  tSettings settled = drive.Settings;
  SettlePassDrive(settled, drive.Argument, drive.Instance);
  // Empty when settling leaves the drive unnamed.
  if (settled.Drive.empty()) return {};
  // Such a drive watches the file system mounted there, whether or not one
  // is mounted now.
  if (settled.MountRequired && !settled.Mount.empty()) return NormalPath(settled.Mount);
  // Otherwise the mount point comes from the drive's number and the route its settings and place
  // give.
  return DriveMountPoint(drive.Query, RouteOf(settled, drive.Place), DriveNumber(settled.Drive));
}

std::vector<std::unique_ptr<WatchedDrive>> ReadInstanceDrives(bool without_links,
                                                              const std::array<bool, 26>& skip) {
  std::vector<std::unique_ptr<WatchedDrive>> drives;
  // In the package a drive's settings may stand in /etc before the service
  // has made its directory.
  std::array<bool, 26> letters = LettersKeptInPackage();
  // Directories whose scan reported an error add no letter; letters in skip are left out even when
  // present.
  for (const InstanceDirectory& instance : FindInstanceDirectories(""))
    if (instance.Error == 0) letters[instance.Letter - 'a'] = true;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (!letters[letter - 'a'] || skip[letter - 'a']) continue;
    std::unique_ptr<WatchedDrive> drive = WatchedDrive::OfInstance(letter);
    // Links are avoided only when asked and only when the place names no explicit settings file.
    drive->Place.WithoutLinks = without_links && drive->Place.File.empty();
    const SettingsVerdict verdict =
        JudgeSettingsFile(drive->Place, drive->Argument, drive->Settings, drive->Log);
    // Any unusable verdict drops the drive without a message; the rest go to the caller in letter
    // order.
    if (!verdict.unusable.empty()) continue;
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::string AdministratorSettingsFile(char letter) {
  const std::string name(1, letter);
  const std::string& packaged = PackagedSettingsDir();
  // For 'e' this gives "e/" followed by kSettingsFileName, prefixed by the packaged directory
  // exactly as given when there is one.
  return (packaged.empty() ? name + "/" : packaged + name + "/") + kSettingsFileName;
}

bool WriteNewInstanceSettings(char letter, const std::string& mount, const tSettings& own,
                              const tLog& own_log, const std::string& file, std::string* error) {
  std::string text = InstanceSettingsText(letter, mount, own, own_log);
  // An empty text means the mount point cannot be expressed in a settings file, and nothing is
  // created then.
  if (text.empty()) {
    *error = "the mount point " + QuoteExcerpt(mount) + " cannot be written into a settings file";
    return false;
  }
  Env* env = GetEnv();
  const std::string folder = file.substr(0, file.rfind('/'));
  // Both a failed creation and anything other than a directory left at the folder count as
  // failure; errno is added only when it is set.
  if (!env->CreateDirectory(folder) || env->GetFileType(folder, false) != FileType::kDirectory) {
    *error = "cannot make the folder " + QuoteExcerpt(folder) +
             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  // An entry of any type already at the file name is left alone and reported.
  if (env->GetFileType(file, false) != FileType::kMissing) {
    *error = QuoteExcerpt(file) + " stands already";
    return false;
  }
  // WriteFailureReason names what stands at the path when the write is refused, or else gives the
  // system's text for errno.
  if (!env->ReplaceFile(file, text)) {
    *error = "cannot write " + QuoteExcerpt(file) + ": " + WriteFailureReason(file, errno);
    return false;
  }
  return true;
}

}  // namespace kelvra
