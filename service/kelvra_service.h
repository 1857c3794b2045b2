#pragma once
// The service module: creation, the five-minute check schedule on the
// service thread, and the stop and shutdown handlers.

#include <functional>
#include <string>

#include "host/service_application.h"
#include "outlook/pass_outcome.h"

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
  // The schedule: a check pass at once and then every five minutes, until
  // the thread is told to terminate. An error raised by a pass ends it; the
  // error is logged (severity 3) and EndedByError() becomes true. The start
  // (version, program directory), the stop and an error that ends the
  // schedule are also told to the journal (standard error), one line each.
  void ServiceExecute(ServiceThread& thread);
  // Logs 71004; stopped stays true.
  void ServiceStop(bool& stopped);
  // Logs 71005.
  void ServiceShutdown();
  // Reads the settings file again (ReloadSettings) and logs 51006, or,
  // when it cannot or the file is not sound (what --check would name),
  // keeps the settings in use and logs 31006 with why. The outcome also
  // goes to the journal when the log level keeps the event from the log.
  // True when the new settings are in use.
  bool ServiceReload();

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

  // Replaces the check pass (tests of the schedule only); the first gives
  // an empty outcome, the second the one the test makes.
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
  // Runs one pass and returns its outcome, for the status text.
  PassOutcome RunCheckPass();

  std::function<PassOutcome()> check_pass_;
  bool ended_by_error_ = false;
  std::string create_error_;
  bool settings_unavailable_ = false;
  int failure_status_ = kExitFailure;
};

}  // namespace kelvra
