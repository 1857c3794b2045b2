#pragma once
// The service module: creation, the five-minute check schedule on the
// service thread, and the stop and shutdown handlers. It serves the program
// directory's own drive and, unless it is itself an instance, the drive of
// every instance directory under the program directory, all in this one
// process and at one tick.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/service_application.h"
#include "os/env.h"
#include "outlook/pass_outcome.h"
#include "pass/watched_drive.h"

namespace kelvra {

class TKelvraService : public ServiceModule {
 public:
  // Creates the module, running ServiceCreate; an error raised there is
  // reported (standard error and the system log) and creation goes on.
  TKelvraService();

  // Fills GlobalSettings (making the program's directory current), loads
  // the settings, writes the registry values and logs 71000. Raises what
  // the settings loader raises; the module then cannot serve. When the
  // settings file can neither be read nor created, says so (standard error
  // and the system log) and the module cannot serve. Main thread.
  void ServiceCreate();
  // Takes up the instance directories (AddInstanceDrives), then the
  // schedule: a check pass of every drive at once and then every five
  // minutes, until the thread is told to terminate. An error raised by a
  // drive's pass stops that drive: the error is logged to its log
  // (severity 3) and told to the journal; when no drive is left,
  // the schedule ends and EndedByError() becomes true. The start (version,
  // program directory), the stop and an error that ends the schedule are
  // also told to the journal (standard error), one line each.
  void ServiceExecute(ServiceThread& thread);
  // Logs 71004; stopped stays true.
  void ServiceStop(bool& stopped);
  // Logs 71005.
  void ServiceShutdown();
  // Reads each drive's settings file again (ReloadSettings) and logs 51006,
  // or, when it cannot or the file is not sound (what --check would name),
  // keeps the settings in use and logs 31006 with why, each to the drive's
  // log. The outcome also goes to the journal when the log level keeps the
  // event from the log. Then takes up instance directories made since
  // (AddInstanceDrives), whose first pass runs at the next turn of the
  // schedule. True when the new settings are in use for every drive.
  bool ServiceReload();

  // Takes up every instance directory under the program directory that is
  // not served yet, unless the module is itself an instance (--directory):
  // its drive, with its lock, settings and files in that directory. A
  // directory another process serves (it holds the lock there), or whose
  // settings cannot be loaded, is left out and told to the journal.
  // Returns how many drives it took up.
  size_t AddInstanceDrives();

  // With AllFileSystems in the program directory's settings (and the
  // module no instance itself): every real file system of the mount table
  // (RealFileSystems) that no drive watches yet, a second mount of a
  // watched one included, gets the next free letter, an instance directory
  // and a complete settings file there (with MountRequired), and is taken
  // up at once (AddInstanceDrives). Running out of letters is told to the
  // journal once. Returns how many drives it took up.
  size_t TakeUpFileSystems();

  // The drives served, the program directory's own first; null past the
  // last. The module keeps them for its lifetime.
  WatchedDrive* Drive(size_t index);
  size_t DriveCount() const { return drives_.size(); }

  void Execute(ServiceThread& thread) override { ServiceExecute(thread); }
  bool EndedByError() const override { return ended_by_error_; }
  bool CanServe() const override { return !settings_unavailable_; }
  // kExitConfigError when the settings stop the start for good (a value
  // that is no number, a file the service may not or cannot read, one that
  // cannot be created in a directory it may not write), kExitDataError
  // when a history file was refused, else kExitFailure (a shortage of
  // descriptors or memory, a full disk, a failed write).
  int FailureExitStatus() const override { return failure_status_; }
  void OnStop(bool& stopped) override { ServiceStop(stopped); }
  void OnShutdown() override { ServiceShutdown(); }
  bool OnReload() override { return ServiceReload(); }

  // The error that ServiceCreate raised, as reported; empty when it ran
  // through.
  const std::string& CreateError() const { return create_error_; }

  // Replaces the check pass of every drive (tests of the schedule only);
  // the first gives an empty outcome, the second the one the test makes.
  void SetCheckPassForTesting(std::function<void()> pass) {
    check_pass_ = [pass = std::move(pass)] {
      pass();
      return PassOutcome();
    };
  }
  void SetCheckPassOutcomeForTesting(std::function<PassOutcome()> pass) {
    check_pass_ = std::move(pass);
  }

 private:
  struct ServedDrive {
    std::unique_ptr<WatchedDrive> drive;
    std::unique_ptr<FileLock> lock;  // an instance directory's lock
    bool stopped = false;            // a pass raised an error: no more passes
    bool first_pass_due = false;     // taken up since the last tick
    PassOutcome outcome;             // of its latest pass
  };

  // One tick: the pass of every drive that is due (every drive not
  // stopped when due, else those taken up since), their sizes asked for at
  // once, one pause for all, then the overview of all drives.
  void RunTick(bool due);
  // Runs one step of served's pass and answers what it answers; an error
  // it raises stops the drive (StopDrive) and answers false.
  template <typename Step>
  bool Guarded(ServedDrive& served, Step step);
  // Stops served for good after the error e (null: not a std::exception):
  // logs 30010 to its log and tells the journal.
  void StopDrive(ServedDrive& served, const std::exception* e);
  // With instance drives served here, the overview of all drives, written
  // by the program directory's drive after the tick, from the passes'
  // outcomes.
  void WriteOverview();
  // The outcomes of the drives that are not stopped, for the status text.
  std::vector<PassOutcome> Outcomes() const;
  tLog& OwnLog();

  std::vector<ServedDrive> drives_;
  bool letters_ran_out_told_ = false;
  std::function<PassOutcome()> check_pass_;
  bool ended_by_error_ = false;
  std::string create_error_;
  bool settings_unavailable_ = false;
  int failure_status_ = kExitFailure;
};

}  // namespace kelvra
