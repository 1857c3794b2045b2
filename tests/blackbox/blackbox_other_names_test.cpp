// The built service with its day ring reached by another name than its own:
// a hard link to a secret, a directory on its way that is a link to an
// outside directory, a bind mount over the ring or over that directory. It
// ends with status 65 naming what stands there, and the secret shows in no
// output: not in the log, not in a datagram, not on standard error. Every
// case runs again with openat2 refused by a system call filter, answering
// ENOSYS as on kernels without it or EPERM as some filters do, so that the
// component walk is what refuses.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/blackbox_support.h"
#include "tests/fixtures/mount_namespace.h"
#include "tests/fixtures/private_network.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ScopedTempDir;
using testing_support::UdpListener;

constexpr char kPassword[] = "db_password=SECRETPW123";
constexpr char kSyslogHost[] = "127.0.0.23";
// Exit status of a child that could not set up its namespace or filter.
constexpr int kNoSetUp = 125;

// For the child before exec: openat2 answers error from now on.
bool RefuseOpenat2InChild(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Says why the child could not start as the case wants, and ends it.
[[noreturn]] void GiveUpInChild(const char* step) {
  const int error = errno;
  ::dprintf(2, "set-up failed: %s: %s\n", step, std::strerror(error));
  ::_exit(kNoSetUp);
}

enum class Way { kHardLink, kLinkedDirectory, kMountOverRing, kMountOverDirectory };

TEST(BlackBoxOtherNames, RingReachedByAnotherNameEndsTheServiceQuotingNothing) {
  if (!testing_support::RunHereOrInPrivateNetwork()) return;
  const struct {
    const char* what;
    Way way;
    const char* ring;  // LogFile
    const char* reason;
  } kCases[] = {
      {"hard link", Way::kHardLink, "KELVRA.RING",
       "a file with more than one hard link stands in its place"},
      {"linked directory", Way::kLinkedDirectory, "HIST/KELVRA.RING",
       "a symbolic link stands in its path"},
      {"bind mount over the ring", Way::kMountOverRing, "KELVRA.RING",
       "another file system is mounted there"},
      {"bind mount over its directory", Way::kMountOverDirectory, "HIST/KELVRA.RING",
       "another file system is mounted in its path"},
  };
  bool skipped_mounts = false;
  std::string why_skipped;
  const struct {
    const char* what;
    int error;  // of openat2; 0: it runs
  } kFilters[] = {
      {"openat2", 0}, {"openat2 refused: ENOSYS", ENOSYS}, {"openat2 refused: EPERM", EPERM}};
  for (const auto& filter : kFilters) {
    for (const auto& c : kCases) {
      const std::string what = std::string(c.what) + " (" + filter.what + ")";
      SCOPED_TRACE(what);
      ProgramDirectory dir;
      ScopedTempDir outside;
      const std::string secret = outside.path() + "/KELVRA.RING";
      std::ofstream(secret, std::ios::binary) << kPassword << "\r\n";
      ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
      dir.Write("Kelvra.dat", std::string("Drive:C\r\nSyslog:") + kSyslogHost +
                                  "\r\nSyslogTrap:7\r\nLogFile:" + c.ring + "\r\n");
      const bool mounts = c.way == Way::kMountOverRing || c.way == Way::kMountOverDirectory;
      std::string mount_source, mount_target;
      switch (c.way) {
        case Way::kHardLink:
          std::filesystem::create_hard_link(secret, dir.File("KELVRA.RING"));
          break;
        case Way::kLinkedDirectory:
          std::filesystem::create_directory_symlink(outside.path(), dir.File("HIST"));
          break;
        case Way::kMountOverRing:
          dir.Write("KELVRA.RING", "1-5\r\n");
          mount_source = secret;
          mount_target = dir.File("KELVRA.RING");
          break;
        case Way::kMountOverDirectory:
          std::filesystem::create_directory(dir.File("HIST"));
          mount_source = outside.path();
          mount_target = dir.File("HIST");
          break;
      }
      UdpListener syslog_host(kSyslogHost, 514);
      ASSERT_TRUE(syslog_host.ok()) << syslog_host.error();
      ScopedTempDir out_dir;
      const auto in_child = [&] {
        const char* step = "";
        if (mounts && !testing_support::EnterMountNamespaceInChild(&step)) GiveUpInChild(step);
        if (mounts &&
            ::mount(mount_source.c_str(), mount_target.c_str(), nullptr, MS_BIND, nullptr) != 0)
          GiveUpInChild("bind mount");
        if (filter.error != 0 && !RefuseOpenat2InChild(filter.error))
          GiveUpInChild("seccomp filter");
      };
      ChildProcess service(dir.executable(), {}, dir.path(),
                           {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, out_dir.path(),
                           in_child);
      int status = -1;
      ASSERT_TRUE(service.WaitExit(20000, &status)) << "still running";
      const std::string err = service.Stderr();
      if (status == kNoSetUp && mounts) {
        skipped_mounts = true;
        why_skipped = err;
        continue;
      }
      EXPECT_EQ(status, 65) << err;
      EXPECT_NE(err.find("Kelvra ends: the history file " + dir.path() + "/" + c.ring +
                         " is refused: EInOutError: Cannot read the history file " + c.ring + ": " +
                         c.reason + " (exit status 65)"),
                std::string::npos)
          << err;
      std::string csv;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".CSV") csv += testing_support::ReadFileText(entry.path());
      EXPECT_NE(csv.find(",30010,"), std::string::npos) << csv;
      EXPECT_NE(csv.find(c.reason), std::string::npos) << csv;
      const std::vector<std::string> datagrams = syslog_host.ReceiveAll(500);
      bool error_sent = false;
      for (const std::string& d : datagrams) {
        EXPECT_EQ(d.find("SECRETPW123"), std::string::npos) << d;
        error_sent = error_sent || d.find(": 30010: ") != std::string::npos;
      }
      EXPECT_TRUE(error_sent) << datagrams.size() << " datagrams";
      EXPECT_EQ(csv.find("SECRETPW123"), std::string::npos) << csv;
      EXPECT_EQ(err.find("SECRETPW123"), std::string::npos) << err;
      EXPECT_EQ(service.Stdout().find("SECRETPW123"), std::string::npos);
      EXPECT_EQ(testing_support::ReadFileText(secret), std::string(kPassword) + "\r\n");
    }
  }
  if (skipped_mounts) GTEST_SKIP() << "the bind-mount cases could not run: " << why_skipped;
}

// Where a filter refuses openat2, the service does its work as usual: the
// walk reads and writes its files.
TEST(BlackBoxOtherNames, ServiceWorksWhereAFilterRefusesOpenat2) {
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error == ENOSYS ? "ENOSYS" : "EPERM");
    ProgramDirectory dir;
    dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nLogFile:HIST/KELVRA.RING\r\n");
    std::filesystem::create_directory(dir.File("HIST"));
    dir.Write("HIST/KELVRA.RING", "1-5\r\n");
    ScopedTempDir out_dir;
    ChildProcess once(dir.executable(), {"--once"}, dir.path(),
                      {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, out_dir.path(), [error] {
                        if (!RefuseOpenat2InChild(error)) GiveUpInChild("seccomp filter");
                      });
    int status = -1;
    ASSERT_TRUE(once.WaitExit(20000, &status));
    ASSERT_NE(status, kNoSetUp) << once.Stderr();
    EXPECT_EQ(status, 0) << once.Stderr();
    EXPECT_NE(once.Stdout().find("diskspace used on"), std::string::npos) << once.Stderr();
    const std::string ring = dir.Read("HIST/KELVRA.RING");
    // The pass read the ring and wrote it back with its own figure.
    EXPECT_FALSE(ring.empty());
    EXPECT_NE(ring, "1-5\r\n");
  }
}

}  // namespace
}  // namespace kelvra
