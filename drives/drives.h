#pragma once
// Drive letters on Linux. A drive letter names a directory: the folder
// "dosdevices" in the program's directory may hold symbolic links named
// like "d:" (either case) that point at mount points; without a link, C is
// the root file system. Drive number 0 is the current directory's file
// system. Any other letter addresses nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "identity/global_settings.h"
#include "os/env.h"

namespace kelvra {

// How long the query of a drive's size and free space may take.
constexpr uint32_t kDriveQueryTimeoutMs = 5000;

// The character code of the first character of drive minus 64, so "C"
// gives 3; an empty text counts as the code 0.
int32_t DriveNumber(const std::string& drive);

// How one drive's letters lead to directories: the links of the dosdevices
// folder in its program directory, and the Mount setting of its settings.
struct DriveRoute {
  // The directory whose dosdevices folder holds the links, relative to the
  // program directory: empty for the program directory itself, else an
  // instance directory and a '/' ("d/").
  std::string Dir;
  // The letter (upper case) that the Mount setting gives a directory of its
  // own; 0 when the settings give none.
  char MountLetter = 0;
  // That directory; empty when the setting was refused, and the letter
  // then addresses nothing.
  std::string Mount;
  // The letter is measured only while a file system is mounted at Mount
  // itself, as the mount table says; otherwise its query fails with a
  // reason that begins with kNotMounted, and nothing is measured.
  bool MountRequired = false;
};

// The start of the reason a drive is not measured while nothing is mounted
// at its Mount directory ("not mounted: nothing is mounted at /srv").
extern const char kNotMounted[];

// What the queries of one drive remember from pass to pass: the day of the
// last 30003 line and the mount point found last.
struct DriveQueryMemory {
  // Day number of the last 30003 line while the drive cannot be measured;
  // 0 once it gave a figure.
  int64_t LastUnmeasuredDayLogged = 0;
  // The mount point found last, for the path it was found for, and when.
  bool MountPointValid = false;
  std::string MountPointPath;
  uint32_t MountPointReadTick = 0;
  std::string MountPoint;
};

// The directory a drive number addresses, by its low 8 bits: 0 is the
// current directory ("."), 1 to 26 are the letters A to Z. Empty when the
// number addresses no directory. Looks at the link's own entry only, never
// at what it points to, so a dead mount behind it cannot stall the call.
// A letter the route's Mount setting gives a directory of its own
// addresses that directory instead of a link, and nothing when the
// setting was refused.
std::string DriveDirectory(const DriveRoute& route, int32_t drive_number);

// Total size and free space (the bytes the service's account may use) of
// the file system of a drive, in bytes, queried once; -1 for both when the
// drive cannot be queried, and then *why (when given) says why: no link for
// the letter, a link that points nowhere, a mount that does not answer, a
// stale mount (ENOTCONN, ESTALE), no thread. The query runs on a worker
// thread of the drive's directory and is waited for up to
// kDriveQueryTimeoutMs. When it does not answer in time, or an earlier query
// of the same directory still hangs (no second one is started then), event
// 30002 names the drive (drive_text, as the settings give it) and its
// directory. Any other failure is logged with event 30003, naming the drive
// and the reason, at its first check and then at the first check of each
// day while it lasts. Both lines go to log; memory keeps the day of the
// last 30003 line. Never raises. Service thread.
DiskSpace QueryDriveSpace(DriveQueryMemory& memory, tLog& log, const DriveRoute& route,
                          const std::string& drive_text, int32_t drive_number,
                          std::string* why = nullptr);

// What a query of one drive found, before anything is logged.
struct DriveMeasurement {
  enum Kind { kDone, kFailed, kNoAnswer };
  Kind Result = kFailed;
  DiskSpace Space;        // with kDone
  std::string Why;        // otherwise: why there is no figure
  std::string Directory;  // the directory the drive addresses, when it addresses one
};

// Logs what a measurement found as QueryDriveSpace logs it (30002 for no
// answer, 30003 once a day for another failure, to log) and gives its
// size and free space, -1 for both without a figure; *why (when given)
// says why. Never raises. Service thread.
DiskSpace ReportDriveMeasurement(DriveQueryMemory& memory, tLog& log, const std::string& drive_text,
                                 const DriveMeasurement& measured, std::string* why = nullptr);

// One drive to measure at a tick.
struct DriveToMeasure {
  DriveRoute Route;
  int32_t DriveNumber = 0;
};

// Measures several drives at once: every query is started (on the worker
// thread of its directory; drives that address one directory share one
// query) before any is waited for, and each may take kDriveQueryTimeoutMs
// from then, so a drive that hangs holds up no other. ready is called once
// for each drive with what its query found, as soon as that is known: a
// drive that addresses no directory or cannot be queried at once first,
// then the others in the order their answers come, those that do not
// answer in time last. Logs nothing. Service thread.
void MeasureDrivesAtOnce(const std::vector<DriveToMeasure>& drives,
                         const std::function<void(size_t, const DriveMeasurement&)>& ready);

// Measures the drive as QueryDriveSpace does (the same worker thread and
// time limit, no second query while one hangs) but logs nothing: for a
// look that must leave no trace. -1 for both when it cannot be queried,
// and then *why says why.
DiskSpace MeasureDriveSpace(const DriveRoute& route, int32_t drive_number, std::string* why);

// The mount point (as the mount table names it) of the file system that
// holds the directory a drive number addresses: a dosdevices link's target
// is read, not followed, and matched against /proc/self/mountinfo, so a
// dead mount cannot stall the call. The table is read again for another
// path, else once an hour at most (a new mount shows within the hour);
// memory keeps the mount point found. Falls back to DriveDirectory when the
// table cannot be read; empty when the number addresses no directory.
std::string DriveMountPoint(DriveQueryMemory& memory, const DriveRoute& route,
                            int32_t drive_number);

// Blocks until no query of any drive runs.
void WaitForDriveQueriesForTesting();

}  // namespace kelvra
