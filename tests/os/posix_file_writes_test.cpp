// The machine's file writes: no symbolic link is ever followed, only regular
// files are written, temporary files are fresh, and a failed append leaves
// the file as it was.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "os/env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

enum class Write { kAppend, kReplace };

bool DoWrite(Write how, const std::string& name, const std::string& data) {
  Env* env = DefaultEnv();
  return how == Write::kAppend ? env->AppendToFile(name, data) : env->ReplaceFile(name, data);
}

const char* Name(Write how) { return how == Write::kAppend ? "append" : "replace"; }

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Contents and modification time of a file, to show it was not touched.
struct Snapshot {
  std::string contents;
  timespec mtime{};
  bool operator==(const Snapshot& o) const {
    return contents == o.contents && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Snapshot Take(const std::string& path) {
  Snapshot s;
  s.contents = ReadFileText(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

class PosixFileWritesTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string Outside(const std::string& name) const { return outside_.path() + "/" + name; }

  ScopedTempDir dir_;
  ScopedTempDir outside_;
};

TEST_F(PosixFileWritesTest, NonRegularEntriesAreRefusedAndNothingOutsideIsWritten) {
  enum class Planted { kLinkToFile, kDanglingLink, kLinkToDirectory, kDirectory, kFifo };
  const struct {
    const char* what;
    Planted planted;
    int error;
  } kCases[] = {
      {"link to an outside file", Planted::kLinkToFile, ELOOP},
      {"link to a missing outside file", Planted::kDanglingLink, ELOOP},
      {"link to an outside directory", Planted::kLinkToDirectory, ELOOP},
      {"directory", Planted::kDirectory, EISDIR},
      {"named pipe without a reader", Planted::kFifo, EINVAL},
  };
  const std::string secret = Outside("shadow");
  std::ofstream(secret) << "root:$6$hash:19000:0:99999:7:::\n";
  const Snapshot before = Take(secret);
  for (const Write how : {Write::kAppend, Write::kReplace}) {
    for (const auto& c : kCases) {
      const std::string name = In("KELVRA.JPG");
      std::filesystem::remove_all(name);
      std::filesystem::remove_all(Outside("missing"));
      switch (c.planted) {
        case Planted::kLinkToFile:
          std::filesystem::create_symlink(secret, name);
          break;
        case Planted::kDanglingLink:
          std::filesystem::create_symlink(Outside("missing"), name);
          break;
        case Planted::kLinkToDirectory:
          std::filesystem::create_directory_symlink(outside_.path(), name);
          break;
        case Planted::kDirectory:
          std::filesystem::create_directory(name);
          break;
        case Planted::kFifo:
          ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
          break;
      }
      errno = 0;
      EXPECT_FALSE(DoWrite(how, name, "data")) << Name(how) << ", " << c.what;
      EXPECT_EQ(errno, c.error) << Name(how) << ", " << c.what << ": " << std::strerror(errno);
      EXPECT_TRUE(Take(secret) == before) << Name(how) << ", " << c.what;
      EXPECT_FALSE(std::filesystem::exists(Outside("missing"))) << Name(how) << ", " << c.what;
      EXPECT_EQ(Entries(outside_.path()), std::set<std::string>{"shadow"})
          << Name(how) << ", " << c.what;
      // The planted entry stays, and no temporary file is left beside it.
      EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"KELVRA.JPG"})
          << Name(how) << ", " << c.what;
    }
  }
}

TEST_F(PosixFileWritesTest, ReplacementIgnoresPlantedTemporaryNames) {
  // Links where a fixed temporary name would be, and one where the fresh
  // name begins.
  const std::string secret = Outside("secret");
  std::ofstream(secret) << "keep";
  const Snapshot before = Take(secret);
  const std::string kPlanted[] = {"scrap.txt.tmp", "scrap.txt.tmp-", "scrap.txt~"};
  for (const std::string& planted : kPlanted) std::filesystem::create_symlink(secret, In(planted));
  for (int round = 0; round < 20; ++round) {
    const std::string data = "round " + std::to_string(round);
    ASSERT_TRUE(DefaultEnv()->ReplaceFile(In("scrap.txt"), data));
    EXPECT_EQ(ReadFileText(In("scrap.txt")), data);
  }
  EXPECT_TRUE(Take(secret) == before);
  std::set<std::string> expected(std::begin(kPlanted), std::end(kPlanted));
  expected.insert("scrap.txt");
  EXPECT_EQ(Entries(dir_.path()), expected);
  for (const std::string& planted : kPlanted)
    EXPECT_TRUE(std::filesystem::is_symlink(In(planted))) << planted;
}

TEST_F(PosixFileWritesTest, WritesWorkRelativeAndWithLongNames) {
  // A name of the longest length a directory entry takes still gets a
  // temporary name that fits.
  const std::string long_name(255, 'v');
  std::filesystem::create_directory(In("sub"));
  const std::string kNames[] = {In("sub/plain.txt"), In("sub/" + long_name), In("sub/x")};
  for (const std::string& name : kNames) {
    ASSERT_TRUE(DefaultEnv()->ReplaceFile(name, "one")) << name;
    ASSERT_TRUE(DefaultEnv()->ReplaceFile(name, "two")) << name;
    ASSERT_TRUE(DefaultEnv()->AppendToFile(name, "+three")) << name;
    EXPECT_EQ(ReadFileText(name), "two+three") << name;
  }
  EXPECT_EQ(Entries(In("sub")), (std::set<std::string>{"plain.txt", long_name, "x"}));
  // Names that cannot be files.
  for (const std::string& name : {std::string(), In("sub/"), In("sub/."), In("sub/..")}) {
    for (const Write how : {Write::kAppend, Write::kReplace})
      EXPECT_FALSE(DoWrite(how, name, "data")) << Name(how) << " '" << name << "'";
  }
  // A link to a directory on the way is fine: only the file's own entry
  // must not be a link (the program directory may lie behind one).
  std::filesystem::create_directory_symlink(In("sub"), In("via"));
  EXPECT_TRUE(DefaultEnv()->AppendToFile(In("via/x"), "!"));
  EXPECT_EQ(ReadFileText(In("sub/x")), "two+three!");
}

// Lets writes beyond a size fail with EFBIG instead of killing the process,
// as a full disk fails them part way.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

TEST_F(PosixFileWritesTest, WriteThatFailsPartWayLeavesTheFileAsItWas) {
  const std::string kOld = "12:00:00,\"[12:00:00.000]\",\"WOLTRAX   \",50001,\"At noon\"\r\n";
  const std::string kLine(200, 'x');
  const struct {
    const char* what;
    Write how;
    bool existed;
  } kCases[] = {
      {"append to a file", Write::kAppend, true},
      {"append creating the file", Write::kAppend, false},
      {"replace a file", Write::kReplace, true},
      {"replace creating the file", Write::kReplace, false},
  };
  for (const auto& c : kCases) {
    const std::string name = In("WOLTRAX-20170418.CSV");
    std::filesystem::remove(name);
    if (c.existed) std::ofstream(name, std::ios::binary) << kOld;
    const Snapshot before = Take(name);
    bool written = true;
    int error = 0;
    {
      // Room for part of the line only: the write stops in the middle.
      ScopedFileSizeLimit limit(kOld.size() + 50);
      ASSERT_TRUE(limit.ok());
      written = DoWrite(c.how, name, kLine);
      error = errno;
    }
    EXPECT_FALSE(written) << c.what;
    EXPECT_EQ(error, EFBIG) << c.what;
    EXPECT_EQ(std::filesystem::exists(name), c.existed) << c.what;
    if (c.existed) {
      EXPECT_EQ(ReadFileText(name), before.contents) << c.what;
    }
    EXPECT_EQ(Entries(dir_.path()).size(), c.existed ? 1u : 0u) << c.what;
    // Once there is room again, the same write goes through whole.
    EXPECT_TRUE(DoWrite(c.how, name, kLine)) << c.what;
    EXPECT_EQ(ReadFileText(name), (c.existed && c.how == Write::kAppend ? kOld : "") + kLine)
        << c.what;
  }
}

// Published files are readable by everyone whatever the umask; the others
// keep 0644 less the umask, as they always have.
TEST_F(PosixFileWritesTest, PublishedFilesAreReadableByAllWhateverTheUmask) {
  struct Case {
    const char* what;
    mode_t umask;
    bool published;
    mode_t mode;
  };
  const Case cases[] = {
      {"published under 077", 077, true, 0644}, {"published under 022", 022, true, 0644},
      {"published under 002", 002, true, 0644},  // not writable by the group either
      {"history under 077", 077, false, 0600},  {"history under 022", 022, false, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mode_t old_umask = ::umask(c.umask);
    Env* env = DefaultEnv();
    const std::string name = In("file");
    std::remove(name.c_str());
    for (int round = 0; round < 2; ++round) {  // a new file, then a replaced one
      const bool ok =
          c.published ? env->ReplacePublishedFile(name, "data") : env->ReplaceFile(name, "data");
      EXPECT_TRUE(ok);
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << round;
    }
    ::umask(old_umask);
  }
  // A link in a published file's place is refused as for any other.
  ASSERT_EQ(::symlink(Outside("target").c_str(), In("link").c_str()), 0);
  EXPECT_FALSE(DefaultEnv()->ReplacePublishedFile(In("link"), "data"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(Outside("target")));
}

}  // namespace
}  // namespace kelvra
