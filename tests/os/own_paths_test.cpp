// The way the service reaches its own files: no symbolic link in any part
// of the path, no other mount, nothing above the program directory, and for
// reads and appends a file with a single link. Every case runs twice: with
// openat2 and with the component walk that kernels without it get.

#include "os/own_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/env.h"
#include "tests/fixtures/mount_namespace.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ReadFileText;
using testing_support::RunInMountNamespace;
using testing_support::ScopedTempDir;

constexpr char kSecret[] = "db_password=SECRETPW123\n";

struct Method {
  const char* what;
  bool walk;
};
constexpr Method kMethods[] = {{"openat2", false}, {"component walk", true}};

// Restores openat2 where the kernel has it when the test ends.
class ScopedWalk {
 public:
  explicit ScopedWalk(bool walk) { WalkPathsForTesting(walk); }
  ~ScopedWalk() { WalkPathsForTesting(false); }
};

class OwnPathsTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    std::ofstream(Secret(), std::ios::binary) << kSecret;
    ASSERT_EQ(::chmod(Secret().c_str(), 0600), 0);
  }
  std::string Secret() const { return outside_.path() + "/secret"; }
  // errno of a failed call; 0 when it succeeded.
  static int ErrorOf(bool ok) { return ok ? 0 : errno; }

  ScopedTempDir outside_;
};

TEST_F(OwnPathsTest, LinksClimbsAndOtherNamesAreRefusedInEveryPartOfThePath) {
  WriteProgramFile("file", "1-5\r\n");
  std::filesystem::create_directory(ProgramPath("sub"));
  WriteProgramFile("sub/file", "1-5\r\n");
  std::filesystem::create_directory(ProgramPath("dir"));
  std::filesystem::create_symlink(Secret(), ProgramPath("link"));
  std::filesystem::create_directory_symlink(outside_.path(), ProgramPath("hist"));
  std::filesystem::create_hard_link(Secret(), ProgramPath("twice"));
  ASSERT_EQ(::mkfifo(ProgramPath("fifo").c_str(), 0600), 0);

  const struct {
    const char* name;
    int open_error;       // of OpenBeneath for reading; 0: it opens
    PathRefusal refusal;  // ExamineOwnFile
    int read_error;       // of Env::ReadOwnFileHead; 0: it reads
  } kCases[] = {
      {"file", 0, PathRefusal::kNone, 0},
      {"sub/file", 0, PathRefusal::kNone, 0},
      {"./sub//file", 0, PathRefusal::kNone, 0},
      {"link", ELOOP, PathRefusal::kLink, ELOOP},
      {"hist/secret", ELOOP, PathRefusal::kLinkInPath, ELOOP},
      {"hist/missing", ELOOP, PathRefusal::kLinkInPath, ELOOP},
      {"sub/../file", EXDEV, PathRefusal::kOutside, EXDEV},
      {"../x", EXDEV, PathRefusal::kOutside, EXDEV},
      {"missing", ENOENT, PathRefusal::kNone, ENOENT},
      {"sub/missing/file", ENOENT, PathRefusal::kNone, ENOENT},
      {"file/x", ENOTDIR, PathRefusal::kNone, ENOTDIR},
      {"twice", 0, PathRefusal::kHardLink, EMLINK},
      {"dir", 0, PathRefusal::kDirectory, EISDIR},
      {"fifo", 0, PathRefusal::kOther, EINVAL},
  };
  bool without_openat2 = false;
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.what);
    ScopedWalk walk(method.walk);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      const int fd = OpenBeneath(AT_FDCWD, c.name, O_RDONLY | O_NONBLOCK);
      EXPECT_EQ(fd < 0 ? errno : 0, c.open_error) << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      without_openat2 = without_openat2 || (!method.walk && !UsedOpenat2ForTesting());
      EXPECT_EQ(UsedOpenat2ForTesting(), !method.walk && !without_openat2);
      EXPECT_EQ(ExamineOwnFile(c.name), c.refusal);
      std::string contents;
      EXPECT_EQ(ErrorOf(DefaultEnv()->ReadOwnFileHead(c.name, 100, &contents)), c.read_error);
      EXPECT_EQ(contents.find("SECRET"), std::string::npos);
    }
    // Directories are opened the same way, never through a link.
    const int dir = OpenBeneath(AT_FDCWD, "hist", O_PATH | O_DIRECTORY);
    EXPECT_EQ(dir < 0 ? errno : 0, ELOOP);
    const int link = OpenBeneath(AT_FDCWD, "link", O_PATH);
    EXPECT_EQ(link < 0 ? errno : 0, ELOOP);
    const int sub = OpenBeneath(AT_FDCWD, "sub", O_PATH | O_DIRECTORY);
    EXPECT_GE(sub, 0) << std::strerror(errno);
    if (sub >= 0) ::close(sub);
    // An absolute name's directory is the caller's fixed one, taken as
    // given (here through a link); its last part keeps to the rule.
    std::filesystem::remove(outside_.path() + "/alias");
    std::filesystem::create_directory_symlink(dir_.path(), outside_.path() + "/alias");
    const int absolute = OpenOwnFile(outside_.path() + "/alias/file", O_RDONLY);
    EXPECT_GE(absolute, 0) << std::strerror(errno);
    if (absolute >= 0) ::close(absolute);
    EXPECT_EQ(OpenOwnFile(dir_.path() + "/link", O_RDONLY), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(ExamineOwnFile(dir_.path() + "/twice"), PathRefusal::kHardLink);
  }
  if (without_openat2) GTEST_SKIP() << "the kernel has no openat2: only the walk was tried";
}

// Writes keep to the same rule: nothing is appended or replaced through a
// linked directory, and nothing is appended to a file that has another
// name; a replace puts a new file under the name and leaves the other
// name's file alone.
TEST_F(OwnPathsTest, WritesGoThroughNoLinkedDirectoryAndIntoNoOtherName) {
  std::filesystem::create_directory_symlink(outside_.path(), ProgramPath("hist"));
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.what);
    ScopedWalk walk(method.walk);
    std::filesystem::remove(ProgramPath("twice"));
    std::filesystem::create_hard_link(Secret(), ProgramPath("twice"));
    Env* env = DefaultEnv();
    const struct {
      const char* what;
      bool append;
      const char* name;
      int error;  // 0: written
    } kCases[] = {
        {"append through a linked directory", true, "hist/secret", ELOOP},
        {"append of a new file through it", true, "hist/new", ELOOP},
        {"replace through a linked directory", false, "hist/secret", ELOOP},
        {"replace of a new file through it", false, "hist/new", ELOOP},
        {"append to a file with another name", true, "twice", EMLINK},
        {"append above the directory", true, "../new", EXDEV},
        {"replace above the directory", false, "../new", EXDEV},
        {"replace of a file with another name", false, "twice", 0},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.what);
      const bool ok = c.append ? env->AppendToFile(c.name, "written\r\n")
                               : env->ReplaceFile(c.name, "written\r\n");
      EXPECT_EQ(ok ? 0 : errno, c.error) << std::strerror(errno);
      EXPECT_EQ(ReadFileText(Secret()), kSecret);
      EXPECT_FALSE(std::filesystem::exists(outside_.path() + "/new"));
      EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/../new"));
    }
    EXPECT_EQ(ReadProgramFile("twice"), "written\r\n");
  }
}

// Bind mounts over the file itself and over a directory on its way, from
// the same file system (only the mount tells them apart) and from another
// one: nothing behind them is read or written.
TEST_F(OwnPathsTest, MountsAtTheNameOrInThePathAreRefused) {
  WriteProgramFile("KELVRA.RING", "1-5\r\n");
  std::filesystem::create_directory(ProgramPath("hist"));
  std::filesystem::create_directory(ProgramPath("tmp"));
  const std::string secret = Secret();
  const std::string outside = outside_.path();
  RunInMountNamespace([&]() -> std::string {
    if (::mount(secret.c_str(), "KELVRA.RING", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(outside.c_str(), "hist", nullptr, MS_BIND, nullptr) != 0)
      return std::string("bind mount: ") + std::strerror(errno);
    const bool tmpfs = ::mount("tmpfs", "tmp", "tmpfs", 0, "size=64k") == 0;
    std::string failures;
    auto expect = [&](bool held, const std::string& what) {
      if (!held) failures += what + "; ";
    };
    for (const Method& method : kMethods) {
      ScopedWalk walk(method.walk);
      const std::string in = std::string(" (") + method.what + ")";
      Env* env = DefaultEnv();
      std::string contents;
      expect(!env->ReadOwnFileHead("KELVRA.RING", 100, &contents) && errno == EXDEV,
             "read of a file mounted at the name" + in);
      expect(!env->ReadOwnFileHead("hist/secret", 100, &contents) && errno == EXDEV,
             "read through a mounted directory" + in);
      expect(contents.empty(), "nothing read" + in);
      expect(ExamineOwnFile("KELVRA.RING") == PathRefusal::kMount, "mount at the name named" + in);
      expect(ExamineOwnFile("hist/secret") == PathRefusal::kMountInPath,
             "mount in the path named" + in);
      expect(!env->AppendToFile("KELVRA.RING", "2-6\r\n") && errno == EXDEV,
             "append to a file mounted at the name" + in);
      expect(!env->AppendToFile("hist/secret", "2-6\r\n") && errno == EXDEV,
             "append through a mounted directory" + in);
      expect(!env->ReplaceFile("KELVRA.RING", "2-6\r\n"), "replace of a mounted file" + in);
      expect(!env->ReplaceFile("hist/new", "2-6\r\n") && errno == EXDEV,
             "replace through a mounted directory" + in);
      if (tmpfs) {
        expect(!env->AppendToFile("tmp/new", "2-6\r\n") && errno == EXDEV,
               "append into another file system" + in);
        expect(ExamineOwnFile("tmp/new") == PathRefusal::kMountInPath,
               "other file system named" + in);
      }
      expect(ReadFileText(secret) == kSecret, "the file behind the mount untouched" + in);
      expect(!std::filesystem::exists(outside + "/new"), "nothing created behind it" + in);
    }
    return failures;
  });
}

}  // namespace
}  // namespace kelvra
