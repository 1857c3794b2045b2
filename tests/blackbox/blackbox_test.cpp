// The built service run as an administrator runs it: copied into a program
// directory, started, stopped with a signal; installed and removed.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/exit_status.h"
#include "registry/registry.h"
#include "tests/fixtures/blackbox_support.h"
#include "tests/fixtures/private_network.h"
#include "tests/fixtures/scoped_registry_root.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ReadFileText;
using testing_support::RunToEnd;
using testing_support::ScopedRegistryRoot;
using testing_support::ScopedTempDir;
using testing_support::UdpListener;
using testing_support::WaitFor;

using CsvLine = testing_support::CsvRecord;

std::string DailyCsvName(const ProgramDirectory& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("WOLTRAX-", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".CSV") == 0)
      return name;
  }
  return {};
}

std::vector<CsvLine> ReadCsv(const ProgramDirectory& dir) {
  return testing_support::ParseCsvLog(dir.Read(DailyCsvName(dir)));
}

// A datagram socket standing in for systemd's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool ok() const { return ok_; }
  std::string ReceiveAll() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      all.append(buffer, static_cast<size_t>(n));
      all += '|';
    }
    return all;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

TEST(BlackBox, RunsTheFirstPassLogsAndSendsItsLinesAndStopsOnSigterm) {
  if (!testing_support::RunHereOrInPrivateNetwork()) return;
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:127.0.0.2\r\nSyslogTrap:7\r\n");
  UdpListener syslog_host("127.0.0.2", 514);
  ASSERT_TRUE(syslog_host.ok()) << syslog_host.error();
  NotifySocket notify(dir.File("notify.sock"));
  ASSERT_TRUE(notify.ok());

  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"NOTIFY_SOCKET", dir.File("notify.sock")},
                        {"WATCHDOG_USEC", "400000"},
                        {"KELVRA_REGISTRY_ROOT", dir.File("registry")}},
                       dir.path());
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string name = DailyCsvName(dir);
        return !name.empty() && dir.Read(name).find(",71003,") != std::string::npos;
      },
      15000));
  service.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.WaitExit(5000, &status));
  EXPECT_EQ(status, 0) << service.Stderr();

  const std::vector<CsvLine> lines = ReadCsv(dir);
  std::vector<std::string> life_cycle;
  for (const auto& line : lines)
    if (line.code.rfind("710", 0) == 0) life_cycle.push_back(line.code);
  const std::vector<std::string> expected = {"71000", "71001", "71003", "71004", "71003"};
  EXPECT_EQ(life_cycle, expected);

  // Every recorded line went out as a datagram carrying the same text.
  const std::vector<std::string> datagrams = syslog_host.ReceiveAll(500);
  ASSERT_EQ(datagrams.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tail = ": %WOLTRAX: " + lines[i].code + ": " + lines[i].message;
    const std::string& d = datagrams[i];
    EXPECT_EQ(d.rfind("<13", 0), 0u) << d;
    ASSERT_GE(d.size(), tail.size());
    EXPECT_EQ(d.substr(d.size() - tail.size()), tail);
  }

  // The pass left its history files and reported the used bytes of the
  // root file system (drive C) as statvfs gives them to root.
  EXPECT_FALSE(dir.Read("C.log").empty());
  EXPECT_FALSE(dir.Read("C.avg").empty());
  EXPECT_NE(dir.Read("scrap.txt").find("gSettings.i64Avg="), std::string::npos);
  std::string status_line;
  for (const auto& line : lines)
    if (line.code == "50001") status_line = line.message;
  const size_t was = status_line.find(" drive was ");
  const size_t bytes = status_line.find(" bytes (");
  ASSERT_TRUE(was != std::string::npos && bytes != std::string::npos) << status_line;
  std::string digits;
  for (char c : status_line.substr(was + 11, bytes - was - 11))
    if (c >= '0' && c <= '9') digits += c;
  struct statvfs fs {};
  ASSERT_EQ(::statvfs("/", &fs), 0);
  const double used =
      static_cast<double>(fs.f_blocks - (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail)) *
      static_cast<double>(fs.f_frsize);
  // Other processes (a build beside the tests) may write meanwhile: 512 MiB
  // of slack, still far below what a wrong block size or the reserved
  // blocks would make of a disk's figure.
  EXPECT_NEAR(std::stod(digits), used, 512.0 * 1024 * 1024) << status_line;

  const std::string notes = notify.ReceiveAll();
  EXPECT_NE(notes.find("READY=1"), std::string::npos) << notes;
  EXPECT_NE(notes.find("STOPPING=1"), std::string::npos) << notes;
  EXPECT_NE(notes.find("WATCHDOG=1"), std::string::npos) << notes;
}

// A day ring that is no day ring ends the service loudly, with a message
// that quotes at most a short, clean excerpt of what it found (nothing at
// all of what a link points at), and leaves the file (or the link's
// target) as it was.
TEST(BlackBox, ABadDayRingEndsTheServiceWithAShortCleanErrorAndAFailureStatus) {
  const std::string secret =
      "root:$6$Zq0sEcReTsAlT$a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p6q7r8s9t0u1v2w3x4y5z6:19000:0:::\n";
  struct Case {
    const char* what;
    std::string ring;  // empty: a link to a secret file outside
    const char* class_name;
  };
  const Case cases[] = {
      {"a settings line", "12-1,234,567\r\nRunAsDaemon:No\r\n", "EConvertError"},
      {"2 MB of junk", std::string(2 << 20, '\x07'), "EInOutError"},
      {"a link to a secret file", "", "EInOutError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDirectory dir;
    ScopedTempDir outside;
    const std::string secret_path = outside.path() + "/shadow";
    dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nLogFile:ring.txt\r\n");
    // Text values are held in capitals, so the ring file is RING.TXT.
    if (c.ring.empty()) {
      std::FILE* f = std::fopen(secret_path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(secret.c_str(), f);
      std::fclose(f);
      ASSERT_EQ(::symlink(secret_path.c_str(), dir.File("RING.TXT").c_str()), 0);
    } else {
      dir.Write("RING.TXT", c.ring);
    }
    ChildProcess service(dir.executable(), {}, dir.path(),
                         {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, dir.path());
    int status = -1;
    ASSERT_TRUE(service.WaitExit(10000, &status));
    // Refused on load: systemd is told that a restart would not help.
    EXPECT_EQ(status, kExitDataError);
    // The journal hears the file and the reason, on one line of its own.
    const std::string journal = service.Stderr();
    EXPECT_NE(journal.find("\nKelvra ends: the history file " + dir.File("RING.TXT") +
                           " is refused: " + c.class_name + ": "),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find(secret.substr(60, 10)), std::string::npos) << journal;
    const std::string csv = dir.Read(DailyCsvName(dir));
    EXPECT_LT(csv.size(), 4096u);
    const std::vector<CsvLine> lines = testing_support::ParseCsvLog(csv);
    ASSERT_FALSE(lines.empty());
    const std::string& message = lines.back().message;
    EXPECT_EQ(lines.back().code, "30010");
    EXPECT_NE(message.find(std::string("[Classname=") + c.class_name + "]"), std::string::npos)
        << message;
    EXPECT_LT(message.size(), 300u) << message;
    for (const char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << message;
    // Nothing of a linked file, not even its start.
    EXPECT_EQ(message.find(secret.substr(0, 10)), std::string::npos) << message;
    if (c.ring.empty()) {
      EXPECT_NE(message.find("RING.TXT: a symbolic link stands in its place"), std::string::npos)
          << message;
    }
    for (const auto& line : lines) EXPECT_NE(line.code, "71004");
    // Nothing was rewritten.
    if (c.ring.empty())
      EXPECT_EQ(ReadFileText(secret_path), secret);
    else
      EXPECT_EQ(dir.Read("RING.TXT"), c.ring);
  }
}

TEST(BlackBox, InstallRegistersTheServiceWhichThenDescribesItselfAndUninstallRemovesIt) {
  ProgramDirectory dir;
  ScopedTempDir units;
  ScopedRegistryRoot registry;  // the test reads the same registry tree
  const std::map<std::string, std::string> env = {{"KELVRA_UNIT_DIR", units.path()},
                                                  {"KELVRA_REGISTRY_ROOT", registry.path()}};
  std::string out, err;
  ASSERT_EQ(RunToEnd(dir, {"-INSTALL"}, env, &out, &err), 0) << err;
  EXPECT_EQ(out, "Service installed successfully\n");
  const std::string unit = ReadFileText(units.path() + "/KelvraService.service");
  EXPECT_NE(unit.find("Description=Kelvra Srvc\n"), std::string::npos);
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=" + dir.executable() + "\n"), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
  // A failed service comes back a minute later; one that stops feeding the
  // watchdog for two minutes counts as failed.
  for (const char* line : {"Restart=on-failure\n", "RestartSec=60s\n", "WatchdogSec=120s\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  EXPECT_TRUE(
      std::filesystem::is_symlink(units.path() + "/multi-user.target.wants/KelvraService.service"));
  // Every start creates the module, so the default settings file appears.
  const std::string settings = dir.Read("Kelvra.dat");
  EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 12);

  const std::string key = "\\System\\CurrentControlSet\\Services\\KelvraService";
  {
    Registry reg(kKeyRead);
    reg.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadString("ImagePath"), dir.executable());
    EXPECT_EQ(reg.ReadInteger("Start"), 2u);
    EXPECT_EQ(reg.ReadInteger("Type"), 16u);
  }

  // Started, the service writes its own display name and a description
  // with its version and start time.
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n");
  ChildProcess service(dir.executable(), {}, dir.path(), env, dir.path());
  ASSERT_TRUE(WaitFor([&] { return dir.Read("debug.txt") == "OK"; }, 10000));
  service.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.WaitExit(5000, &status));
  EXPECT_EQ(status, 0);
  {
    Registry reg(kKeyRead);
    reg.SetRootKey(RootKey::kLocalMachine);
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadString("DisplayName"), "Disk space monitor");
    const std::string description = reg.ReadString("Description");
    const std::string head = std::string("Quorvane v") + KELVRA_PROJECT_VERSION + " started at ";
    EXPECT_EQ(description.rfind(head, 0), 0u) << description;
    // The start moment: dd/mm/yyyy hh:nn:ss.
    EXPECT_EQ(description.size(), head.size() + 19) << description;
  }

  ASSERT_EQ(RunToEnd(dir, {"/uninstall", "/Silent"}, env, &out, &err), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_FALSE(std::filesystem::exists(units.path() + "/KelvraService.service"));
  EXPECT_FALSE(
      std::filesystem::exists(units.path() + "/multi-user.target.wants/KelvraService.service"));
  Registry reg(kKeyRead);
  reg.SetRootKey(RootKey::kLocalMachine);
  EXPECT_FALSE(reg.OpenKey(key, false));
}

TEST(BlackBox, InstallFailureIsShownWithTheDisplayName) {
  ProgramDirectory dir;
  ScopedTempDir registry;
  std::string out, err;
  const int status = RunToEnd(
      dir, {"-install", "-silent"},
      {{"KELVRA_UNIT_DIR", dir.File("missing/dir")}, {"KELVRA_REGISTRY_ROOT", registry.path()}},
      &out, &err);
  EXPECT_NE(status, 0);
  EXPECT_EQ(err.rfind("Kelvra Srvc: ", 0), 0u) << err;
  EXPECT_EQ(out, "");
}

// The exit status of a child that could not ask to be traced.
constexpr int kNoPtrace = 125;

// Lets a child started with PTRACE_TRACEME run until it first enters the
// system call nr, sends it the signals there, and lets it go on untraced.
// The signals thus arrive at a known point of its start-up.
bool SignalAtFirstSystemCall(pid_t pid, long nr, const std::vector<int>& signals,
                             std::string* error) {
  int status = 0;
  // The stop after execve.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    *error = WIFEXITED(status) && WEXITSTATUS(status) == kNoPtrace
                 ? "ptrace is not permitted here"
                 : "the child did not stop at its start";
    return false;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_signal) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
      *error = "the child ended before the system call";
      return false;
    }
    pass_signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_signal = WSTOPSIG(status);  // an ordinary signal: deliver it
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      *error = "no system call information";
      return false;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && static_cast<long>(info.entry.nr) == nr) break;
  }
  for (int s : signals) ::kill(pid, s);
  return ::ptrace(PTRACE_DETACH, pid, nullptr, 0) == 0;
}

TEST(BlackBox, RequestsDuringStartUpWaitForTheServiceWhichThenStopsCleanly) {
  struct Case {
    const char* name;
    std::vector<int> during_start_up;  // sent while the module is created
    bool paused_first;                 // the service reports a pause before the test stops it
  };
  const Case cases[] = {
      {"stop", {SIGTERM}, false},
      {"pause", {SIGTSTP}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n");
    NotifySocket notify(dir.File("notify.sock"));
    ASSERT_TRUE(notify.ok());
    ChildProcess service(dir.executable(), {}, dir.path(),
                         {{"NOTIFY_SOCKET", dir.File("notify.sock")},
                          {"KELVRA_REGISTRY_ROOT", dir.File("registry")},
                          // The sanitizer run-time would otherwise stop at the traced start.
                          {"ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0"}},
                         dir.path(), [] {
                           if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNoPtrace);
                         });
    // Module creation makes the program directory current first of all.
    std::string error;
    if (!SignalAtFirstSystemCall(service.pid(), SYS_chdir, c.during_start_up, &error)) {
      if (error == "ptrace is not permitted here") GTEST_SKIP() << error;
      FAIL() << error;
    }
    if (c.paused_first) {
      std::string notes;
      ASSERT_TRUE(WaitFor(
          [&] {
            notes += notify.ReceiveAll();
            return notes.find("STATUS=Paused") != std::string::npos;
          },
          10000))
          << notes;
      service.Signal(SIGTERM);
    }
    int status = -1;
    ASSERT_TRUE(service.WaitExit(10000, &status));
    EXPECT_EQ(status, 0) << service.Stderr();
    std::vector<std::string> life_cycle;
    for (const auto& line : ReadCsv(dir))
      if (line.code.rfind("710", 0) == 0) life_cycle.push_back(line.code);
    // The stop is taken in the first turn, whose pass still runs.
    const std::vector<std::string> expected = {"71000", "71001", "71004", "71003", "71003"};
    EXPECT_EQ(life_cycle, expected);
  }
}

TEST(BlackBox, WithoutASettingsFileItSaysSoAndExitsWithAFailure) {
  ProgramDirectory dir;
  // A directory where the settings file belongs: it can be neither read
  // nor created.
  std::filesystem::create_directory(dir.File("Kelvra.dat"));
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, dir.path());
  int status = -1;
  ASSERT_TRUE(service.WaitExit(10000, &status));
  EXPECT_NE(status, 0);
  EXPECT_NE(service.Stderr().find("Kelvra Srvc: The settings file " + dir.File("Kelvra.dat") +
                                  " can neither be read nor created"),
            std::string::npos)
      << service.Stderr();
}

}  // namespace
}  // namespace kelvra
