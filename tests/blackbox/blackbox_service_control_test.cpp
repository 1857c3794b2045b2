// The built service serving in the foreground, driven as systemd and an
// administrator drive it: one instance per program directory, a reload on
// SIGHUP, and no signal that ends it without a line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ReadFileText;
using testing_support::RunToEnd;
using testing_support::ScopedTempDir;
using testing_support::WaitFor;

constexpr char kSettings[] = "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nMIN:0\r\n";

// The lines of every daily CSV log of the directory.
std::string Logs(const ProgramDirectory& dir) {
  static const std::regex kDailyLog(R"(WOLTRAX-\d{8}\.CSV)");
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (std::regex_match(entry.path().filename().string(), kDailyLog))
      text += ReadFileText(entry.path().string());
  return text;
}

// Every file of the directory but the logs, with its contents.
std::map<std::string, std::string> Files(const ProgramDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadFileText(entry.path().string());
  return files;
}

class ServingService {
 public:
  explicit ServingService(const ProgramDirectory& dir)
      : dir_(dir),
        child_(dir.executable(), {}, dir.path(), {{"KELVRA_REGISTRY_ROOT", registry_.path()}},
               out_.path()) {}

  // Waits until the first check has ended (its next-check line is logged).
  bool FirstCheckDone() {
    return WaitFor([this] { return Logs(dir_).find(",71003,") != std::string::npos; }, 15000);
  }
  ChildProcess& child() { return child_; }
  const std::string& registry() const { return registry_.path(); }

 private:
  const ProgramDirectory& dir_;
  ScopedTempDir registry_, out_;
  ChildProcess child_;
};

TEST(BlackBoxServiceControl, ASecondInstanceTouchesNothingAndSaysWhy) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", kSettings);
  ServingService service(dir);
  ASSERT_TRUE(service.FirstCheckDone()) << service.child().Stderr();

  const auto files_before = Files(dir);
  const std::string logs_before = Logs(dir);
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", service.registry()}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--once"}, std::vector<std::string>{}}) {
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, args, env, &out, &err), 75);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "kelvra: another instance already serves " + dir.path() + "/ (it holds " +
                       dir.path() + "/kelvra.lock); nothing was done\n");
  }
  EXPECT_EQ(Files(dir), files_before);
  EXPECT_EQ(Logs(dir), logs_before);

  // Help, version and the settings check need no lock.
  for (const char* free : {"--help", "--version", "--check"}) {
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, {free}, env, &out, &err), 0) << free << err;
  }

  service.child().Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.child().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
  // The lock went with the process.
  std::string out, err;
  EXPECT_EQ(RunToEnd(dir, {"--once"}, env, &out, &err), 0) << err;
}

// What stands at the lock's name stays there after a restart: the start is
// refused with the configuration status, at once (a FIFO is not waited on)
// and without touching anything.
TEST(BlackBoxServiceControl, LockFileThatIsNoRegularFileIsRefused) {
  enum class Planted { kLink, kFifo, kDirectory };
  const struct {
    const char* what;
    Planted planted;
    std::vector<std::string> args;
    const char* said;
  } kCases[] = {
      {"link, --once", Planted::kLink, {"--once"}, "a symbolic link stands there"},
      {"FIFO, --once",
       Planted::kFifo,
       {"--once"},
       "something other than a regular file stands there"},
      {"FIFO, service", Planted::kFifo, {}, "something other than a regular file stands there"},
      {"directory, service", Planted::kDirectory, {}, "a directory stands there"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramDirectory dir;
    ScopedTempDir outside;
    dir.Write("Kelvra.dat", kSettings);
    const std::string lock = dir.File("kelvra.lock");
    switch (c.planted) {
      case Planted::kLink:
        std::filesystem::create_symlink(outside.path() + "/target", lock);
        break;
      case Planted::kFifo:
        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        break;
      case Planted::kDirectory:
        ASSERT_TRUE(std::filesystem::create_directory(lock));
        break;
    }
    std::string out, err;
    EXPECT_EQ(RunToEnd(dir, c.args, {}, &out, &err), 78) << "-1: still running";
    EXPECT_EQ(err, "kelvra: cannot take the lock " + lock + ": " + c.said + "; nothing was done\n");
    EXPECT_FALSE(std::filesystem::exists(outside.path() + "/target"));
    EXPECT_EQ(Files(dir).size(), 2u);  // kelvra and Kelvra.dat
  }
}

TEST(BlackBoxServiceControl, HangUpReadsTheSettingsAgainAndTheServiceGoesOn) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", kSettings);
  ServingService service(dir);
  ASSERT_TRUE(service.FirstCheckDone()) << service.child().Stderr();

  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nMIN:none\r\n");
  service.child().Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return Logs(dir).find(",31006,") != std::string::npos; }, 10000))
      << Logs(dir);
  EXPECT_NE(Logs(dir).find(",31006,\"[Function=MainSrv.ServiceReload][File=Kelvra.dat]"
                           "[Error='NONE' is not a valid integer value]"
                           "[Note=The settings in use stay]\""),
            std::string::npos);

  dir.Write("Kelvra.dat", kSettings);
  service.child().Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return Logs(dir).find(",51006,") != std::string::npos; }, 10000))
      << Logs(dir);
  int status = -1;
  EXPECT_FALSE(service.child().WaitExit(200, &status));  // still serving
  service.child().Signal(SIGTERM);
  ASSERT_TRUE(service.child().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
}

// kelvra --reload (the units' ExecReload) returns once the service has
// applied or refused the file: a refused file fails the reload and the
// service goes on with its settings; a sound one succeeds.
TEST(BlackBoxServiceControl, AReloadAnswersWhetherTheFileWasApplied) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", kSettings);
  ServingService service(dir);
  ASSERT_TRUE(service.FirstCheckDone()) << service.child().Stderr();
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", service.registry()}};
  const std::string pid = std::to_string(service.child().pid());

  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nMIN:none\r\n");
  std::string out, err;
  EXPECT_EQ(RunToEnd(dir, {"--reload", pid}, env, &out, &err), 1) << err;
  EXPECT_NE(err.find("refused the settings file; the settings in use stay"), std::string::npos)
      << err;
  // Answered after the refusal was logged, not before.
  EXPECT_NE(Logs(dir).find(",31006,"), std::string::npos) << Logs(dir);
  int status = -1;
  EXPECT_FALSE(service.child().WaitExit(200, &status));  // still serving

  dir.Write("Kelvra.dat", kSettings);
  EXPECT_EQ(RunToEnd(dir, {"--reload", pid}, env, &out, &err), 0) << err;
  EXPECT_NE(err.find("applied the settings file"), std::string::npos) << err;
  EXPECT_NE(Logs(dir).find(",51006,"), std::string::npos) << Logs(dir);
  EXPECT_EQ(out, "");

  service.child().Signal(SIGTERM);
  ASSERT_TRUE(service.child().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
}

// A settings file emptied, or caught half written, when SIGHUP comes is
// refused with the reason; the service keeps its settings and goes on.
TEST(BlackBoxServiceControl, HangUpWithAnEmptiedFileKeepsTheSettingsInUse) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", kSettings);
  ServingService service(dir);
  ASSERT_TRUE(service.FirstCheckDone()) << service.child().Stderr();

  dir.Write("Kelvra.dat", "");
  service.child().Signal(SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return Logs(dir).find(",31006,") != std::string::npos; }, 10000))
      << Logs(dir);
  EXPECT_NE(Logs(dir).find(",31006,\"[Function=MainSrv.ServiceReload][File=Kelvra.dat]"
                           "[Error=Kelvra.dat holds no setting: a start would run without a drive "
                           "and log nothing (and 1 more problem: kelvra --check lists them)]"
                           "[Note=The settings in use stay]\""),
            std::string::npos)
      << Logs(dir);
  EXPECT_EQ(Logs(dir).find(",51006,"), std::string::npos);
  int status = -1;
  EXPECT_FALSE(service.child().WaitExit(200, &status));  // still serving
  service.child().Signal(SIGTERM);
  ASSERT_TRUE(service.child().WaitExit(15000, &status));
  EXPECT_EQ(status, 0);
  // The level in use still let the stop's lines through.
  EXPECT_NE(Logs(dir).find(",71004,"), std::string::npos) << Logs(dir);
}

// Each signal whose default would end the process without a word is a
// logged stop with status 0, or is ignored; none ends it silently.
TEST(BlackBoxServiceControl, NoSignalEndsTheServiceWithoutALine) {
  const struct {
    int signal_number;
    bool stops;  // else ignored: the service goes on
  } cases[] = {
      {SIGUSR2, true},   {SIGALRM, true},      {SIGQUIT, true},  {SIGXCPU, true},  {SIGPROF, true},
      {SIGVTALRM, true}, {SIGRTMIN + 2, true}, {SIGPIPE, false}, {SIGXFSZ, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", kSettings);
    ServingService service(dir);
    ASSERT_TRUE(service.FirstCheckDone()) << service.child().Stderr();
    service.child().Signal(c.signal_number);
    int status = -1;
    if (c.stops) {
      ASSERT_TRUE(service.child().WaitExit(15000, &status));
      EXPECT_EQ(status, 0);
      EXPECT_NE(Logs(dir).find(",71004,\"ServiceStop."), std::string::npos);
      EXPECT_NE(service.child().Stderr().find("Stopping on signal " +
                                              std::to_string(c.signal_number) + " ("),
                std::string::npos)
          << service.child().Stderr();
    } else {
      EXPECT_FALSE(service.child().WaitExit(500, &status));
      service.child().Signal(SIGTERM);
      ASSERT_TRUE(service.child().WaitExit(15000, &status));
      EXPECT_EQ(status, 0);
    }
  }
}

}  // namespace
}  // namespace kelvra
