// The machine's bounded read: what it reads of regular files, and that it
// refuses other kinds of file at once; and the modification time it gives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <string>

#include "os/env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::ScopedTempDir;

TEST(ReadFileHead, ReadsRegularFilesUpToOneByteMoreThanAskedAndRefusesOthers) {
  ScopedTempDir dir;
  const std::string small = dir.path() + "/small";
  const std::string big = dir.path() + "/big";
  std::ofstream(small) << "1-5\r\n";
  std::ofstream(big) << std::string(100000, 'x');
  ASSERT_EQ(::symlink(small.c_str(), (dir.path() + "/link").c_str()), 0);
  // Opening a FIFO without a writer for reading would block for good.
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir.path() + "/directory").c_str(), 0755), 0);
  struct Case {
    const char* name;
    size_t max_bytes;
    bool ok;
    std::string contents;
  };
  const Case cases[] = {
      {"small", 64, true, "1-5\r\n"},
      {"small", 5, true, "1-5\r\n"},
      {"small", 4, true, "1-5\r\n"},
      {"small", 3, true, "1-5\r"},
      {"big", 65536, true, std::string(65537, 'x')},
      {"link", 64, true, "1-5\r\n"},
      {"fifo", 64, false, ""},
      {"directory", 64, false, ""},
      {"missing", 64, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.max_bytes));
    std::string contents = "old";
    EXPECT_EQ(DefaultEnv()->ReadFileHead(dir.path() + "/" + c.name, c.max_bytes, &contents), c.ok);
    if (c.ok) {
      EXPECT_EQ(contents, c.contents);
    }
  }
}

// The read of the service's own files: never through a link, and what
// stands in the file's place told by errno. The machine's Env and the
// default that fakes inherit agree.
TEST(ReadOwnFileHead, ReadsOnlyARegularFileAtTheNameItself) {
  ScopedTempDir dir;
  const std::string secret = dir.path() + "/secret";
  std::ofstream(secret) << "db_password=hunter2\n";
  std::ofstream(dir.path() + "/ring") << "1-5\r\n";
  ASSERT_EQ(::symlink(secret.c_str(), (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/gone").c_str(), (dir.path() + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir.path() + "/directory").c_str(), 0755), 0);
  // Inherits the default of Env, as fakes do; files come from the machine.
  class DefaultRead : public EnvWrapper {
   public:
    DefaultRead() : EnvWrapper(DefaultEnv()) {}
    bool ReadOwnFileHead(const std::string& name, size_t max_bytes,
                         std::string* contents) override {
      return Env::ReadOwnFileHead(name, max_bytes, contents);
    }
  } default_read;
  struct Case {
    const char* name;
    int error;  // 0: read
  };
  const Case cases[] = {
      {"ring", 0},      {"link", ELOOP},       {"dangling", ELOOP},
      {"fifo", EINVAL}, {"directory", EISDIR}, {"missing", ENOENT},
  };
  for (Env* env : {DefaultEnv(), static_cast<Env*>(&default_read)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (env == DefaultEnv() ? " machine" : " default"));
      std::string contents = "old";
      errno = 0;
      const bool read = env->ReadOwnFileHead(dir.path() + "/" + c.name, 64, &contents);
      EXPECT_EQ(read, c.error == 0);
      if (read) {
        EXPECT_EQ(contents, "1-5\r\n");
      } else {
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(contents, "");
      }
    }
  }
}

// The machine's modification time of an entry, to the millisecond below,
// of the entry itself: a link's own time, not its target's.
TEST(FileModifiedUnixMs, GivesTheEntrysOwnTimeToTheMillisecond) {
  ScopedTempDir dir;
  const std::string ring = dir.path() + "/ring";
  const std::string link = dir.path() + "/link";
  std::ofstream(ring) << "1-5\r\n";
  ASSERT_EQ(::symlink(ring.c_str(), link.c_str()), 0);
  const timespec ring_times[2] = {{0, UTIME_OMIT}, {1492529882, 250999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ring.c_str(), ring_times, 0), 0);
  const timespec link_times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
  int64_t ms = -1;
  ASSERT_TRUE(DefaultEnv()->FileModifiedUnixMs(ring, &ms));
  EXPECT_EQ(ms, 1492529882250);
  ASSERT_TRUE(DefaultEnv()->FileModifiedUnixMs(link, &ms));
  EXPECT_EQ(ms, 1000000000000);
  errno = 0;
  EXPECT_FALSE(DefaultEnv()->FileModifiedUnixMs(dir.path() + "/missing", &ms));
  EXPECT_EQ(errno, ENOENT);
}

// Any time can be set on a file; tmpfs keeps one of 2^62 seconds, whose
// milliseconds no 64-bit integer holds. It is held at the limit, far in the
// future, instead of wrapping round to some other moment.
TEST(FileModifiedUnixMs, TimeBeyondMillisecondsIsHeldAtTheLimit) {
  char name[] = "/dev/shm/kelvra-test-far-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) GTEST_SKIP() << "no /dev/shm to set a far time on";
  ::close(fd);
  const timespec far[2] = {{0, UTIME_OMIT}, {time_t{1} << 62, 0}};
  struct stat st {};
  const bool kept = ::utimensat(AT_FDCWD, name, far, 0) == 0 && ::lstat(name, &st) == 0 &&
                    st.st_mtim.tv_sec == time_t{1} << 62;
  int64_t ms = 0;
  const bool ok = DefaultEnv()->FileModifiedUnixMs(name, &ms);
  ::unlink(name);
  if (!kept) GTEST_SKIP() << "/dev/shm does not keep a time that far";
  ASSERT_TRUE(ok);
  EXPECT_EQ(ms, (std::numeric_limits<int64_t>::max() / 1000 - 1) * 1000);
}

}  // namespace
}  // namespace kelvra
