// kelvra --status run as an administrator or a monitoring script runs it:
// what it prints, its exit status, and that it leaves the program
// directory exactly as it found it.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::RunToEnd;
using testing_support::ScopedTempDir;

constexpr char kSettings[] = "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nAlertPercent:1\r\n";

// Every entry of the program directory with its kind, size, contents and
// modification time: a run that writes, creates or touches anything
// changes it.
std::map<std::string, std::string> Listing(const ProgramDirectory& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) value += " " + testing_support::ReadFileText(entry.path().string());
    entries[std::filesystem::relative(entry.path(), dir.path()).string()] = value;
  }
  return entries;
}

void SetModifiedSecondsAgo(const std::string& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(BlackBoxStatus, ShowsTheLastCheckExitsOneWhenItIsOldOrMissingAndWritesNothing) {
  const std::regex fresh_row(
      R"(DRIVE +MOUNT +USED +SIZE +USE% +CHECKED +ALERT\n)"
      R"(C +/ +[0-9.]+[KMGTPE]? +[0-9.]+[KMGTPE]? +[0-9]+% +[0-9/]+ [0-9:]+ +usage\n)"
      R"(C: [0-9,]+ of [0-9,]+ bytes used \([0-9]+%\), [0-9,]+ bytes free\n)"
      R"(C: usage alert \(last told [0-9/]+\): Drive 'C' on [^\n]+ is [0-9]+% full: [^\n]+\n)");
  struct Case {
    const char* what;
    void (*prepare)(const ProgramDirectory& dir);
    int status;
    const char* said;  // null: the fresh check's table
  };
  const Case cases[] = {
      {"fresh check", [](const ProgramDirectory&) {}, 0, nullptr},
      {"check 11 minutes old",
       [](const ProgramDirectory& dir) { SetModifiedSecondsAgo(dir.File("KELVRA.RING"), 660); }, 1,
       "is older than 10 minutes: checks have stopped\n"},
      {"no check",
       [](const ProgramDirectory& dir) { std::filesystem::remove(dir.File("KELVRA.RING")); }, 1,
       "C: no check found: there is no day ring KELVRA.RING\n"},
      // A ring written now whose slot of now holds no figure: the last
      // check could not measure the drive.
      {"check without a figure",
       [](const ProgramDirectory& dir) {
         const std::time_t now = std::time(nullptr);
         std::tm local{};
         ::localtime_r(&now, &local);
         const int slot = ((local.tm_hour * 60 + local.tm_min) / 5 + 144) % 288;
         dir.Write("KELVRA.RING", std::to_string(slot) + "-5\r\n");
       },
       1, "C: the last check could not measure the drive\n"},
      {"ring refused",
       [](const ProgramDirectory& dir) {
         std::filesystem::rename(dir.File("KELVRA.RING"), dir.File("elsewhere"));
         std::filesystem::create_symlink("elsewhere", dir.File("KELVRA.RING"));
       },
       1, "a symbolic link stands in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", std::string(kSettings) + "LogFile:Kelvra.ring\r\n");
    ScopedTempDir registry;
    std::string out, err;
    ASSERT_EQ(RunToEnd(dir, {"--once"}, {{"KELVRA_REGISTRY_ROOT", registry.path()}}, &out, &err), 0)
        << err;
    c.prepare(dir);
    const auto before = Listing(dir);
    ScopedTempDir status_registry;
    const int status =
        RunToEnd(dir, {"--status"}, {{"KELVRA_REGISTRY_ROOT", status_registry.path()}}, &out, &err);
    EXPECT_EQ(status, c.status) << out << err;
    EXPECT_EQ(err, "");
    if (c.said == nullptr) {
      EXPECT_TRUE(std::regex_match(out, fresh_row)) << out;
    } else {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    EXPECT_EQ(Listing(dir), before) << out;
    EXPECT_TRUE(std::filesystem::is_empty(status_registry.path()));
  }
}

// Instances served under the program directory (one lower-case letter
// each) follow its own drive, one row each in the order of their letters;
// one stale check among them makes the exit status 1; --directory asks one
// instance alone; a directory that cannot be read gives a row saying so.
TEST(BlackBoxStatus, ListsTheInstancesUnderTheProgramDirectory) {
  ProgramDirectory dir;
  // The MOUNT column names the mount point of the file system a Mount
  // directory lies on: "/" here, as for C.
  ScopedTempDir registry, mount_d, mount_e;
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\n");
  std::string out, err;
  ASSERT_EQ(RunToEnd(dir, {"--once"}, env, &out, &err), 0) << err;
  const struct {
    const char* letter;
    std::string mount;
  } instances[] = {{"e", mount_e.path()}, {"d", mount_d.path()}};
  for (const auto& instance : instances) {
    const std::string path = dir.path() + "/" + instance.letter;
    std::filesystem::create_directory(path);
    dir.Write(std::string(instance.letter) + "/Kelvra.dat",
              "Drive:" + std::string(1, static_cast<char>(instance.letter[0] - 'a' + 'A')) +
                  "\r\nSyslog:\r\nMount:" + instance.mount + "\r\n");
    ASSERT_EQ(RunToEnd(dir, {"--directory", path, instance.letter, "--once"}, env, &out, &err), 0)
        << err;
  }
  // Neither an instance: a letter directory holding neither a settings
  // file nor a ring, and a name of more than one letter.
  std::filesystem::create_directory(dir.File("f"));
  std::filesystem::create_directory(dir.File("gh"));
  dir.Write("gh/Kelvra.dat", "Drive:G\r\n");

  const std::string row = R"( +[0-9.]+[KMGTPE]? +[0-9.]+[KMGTPE]? +[0-9]+% +[0-9/]+ [0-9:]+ +- *\n)";
  const std::regex all_fresh("DRIVE +MOUNT +USED +SIZE +USE% +CHECKED +ALERT\n"
                             "C +/" + row +
                             "D +/" + row +
                             "E +/" + row +
                             "C: [^\n]+\nD: [0-9,]+ of [^\n]+\nE: [0-9,]+ of [^\n]+\n");
  const auto before = Listing(dir);
  EXPECT_EQ(RunToEnd(dir, {"--status"}, env, &out, &err), 0) << out << err;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(std::regex_match(out, all_fresh)) << out;

  // Asked alone, an instance shows its own drive only.
  EXPECT_EQ(RunToEnd(dir, {"--directory", dir.File("e"), "--status"}, env, &out, &err), 0) << err;
  EXPECT_TRUE(std::regex_match(out, std::regex("DRIVE[^\n]+\nE +/" + row + "E: [^\n]+\n"))) << out;
  EXPECT_EQ(Listing(dir), before);

  SetModifiedSecondsAgo(dir.File("d/D.log"), 660);
  const auto stale = Listing(dir);
  EXPECT_EQ(RunToEnd(dir, {"--status"}, env, &out, &err), 1) << out << err;
  EXPECT_NE(out.find("\nC  "), std::string::npos) << out;
  EXPECT_NE(out.find("\nD  "), std::string::npos) << out;
  EXPECT_NE(out.find("\nE  "), std::string::npos) << out;
  EXPECT_NE(out.find("D: the last check, at "), std::string::npos) << out;
  EXPECT_EQ(out.find("E: the last check, at "), std::string::npos) << out;
  EXPECT_EQ(Listing(dir), stale);

  // A directory that cannot be entered: a row with the reason. Root enters
  // any, so as root --status runs as nobody, who may read the rest.
  const bool as_root = ::geteuid() == 0;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir.File("e"), as_root ? std::filesystem::perms::owner_all
                                                      : std::filesystem::perms::none);
  ScopedTempDir status_out;
  ChildProcess status(dir.executable(), {"--status"}, dir.path(), env, status_out.path(), [&] {
    if (!as_root) return;
    const gid_t nogroup = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      _exit(125);
  });
  int exit_status = -1;
  ASSERT_TRUE(status.WaitExit(20000, &exit_status));
  out = status.Stdout();
  EXPECT_EQ(exit_status, 1) << out << status.Stderr();
  EXPECT_NE(out.find("\nC  "), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nE +- +- +- +- +- +-\n"))) << out;
  EXPECT_NE(out.find("E: the directory "), std::string::npos) << out;
  EXPECT_NE(out.find(" cannot be read: "), std::string::npos) << out;
  std::filesystem::permissions(dir.File("e"), std::filesystem::perms(0755));
}

// Beside a running service (which holds the instance lock), as a user who
// may only read the program directory.
TEST(BlackBoxStatus, RunsBesideTheServiceAsAUserWhoMayOnlyRead) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", std::string(kSettings) + "LogFile:Kelvra.ring\r\n");
  ScopedTempDir registry, out_dir, status_out;
  const std::map<std::string, std::string> env = {{"KELVRA_REGISTRY_ROOT", registry.path()}};
  ChildProcess service(dir.executable(), {}, dir.path(), env, out_dir.path());
  // The alert state file comes last in the first pass.
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return std::filesystem::exists(dir.File("kelvra.alerts")); }, 20000))
      << service.Stderr();

  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // Readable and searchable by others, writable by no one but root.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  }
  const auto before = Listing(dir);
  ChildProcess status(dir.executable(), {"--status"}, dir.path(), env, status_out.path(), [&] {
    if (!as_root) return;
    const gid_t nogroup = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      _exit(125);
  });
  int exit_status = -1;
  ASSERT_TRUE(status.WaitExit(20000, &exit_status));
  EXPECT_EQ(exit_status, 0) << status.Stdout() << status.Stderr();
  EXPECT_NE(status.Stdout().find("DRIVE  MOUNT"), std::string::npos) << status.Stdout();
  EXPECT_EQ(status.Stderr(), "");
  // The service may have passed meanwhile; only what --status could write
  // is compared: nothing new appeared.
  for (const auto& [name, value] : Listing(dir)) EXPECT_TRUE(before.count(name)) << name;
  service.Signal(SIGTERM);
  int service_status = -1;
  EXPECT_TRUE(service.WaitExit(20000, &service_status));
}

}  // namespace
}  // namespace kelvra
