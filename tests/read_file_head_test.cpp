// The machine's bounded read: what it reads of regular files, and that it
// refuses other kinds of file at once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "os/env.h"
#include "tests/test_support.h"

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

}  // namespace
}  // namespace kelvra
