/*
 * Checks the single-instance lock that TakeInstanceLock takes as kelvra.lock in the program
 * directory. The first take succeeds with kExitOk. A second take while the first is held returns
 * null with kExitAlreadyRunning and one line on stderr. Releasing the first lock lets a later take
 * succeed. A symbolic link at the lock path is refused with kExitFailure, and its target is never
 * created.
 */
#include "service/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/exit_status.h"
#include "tests/test_support.h"

namespace kelvra {
namespace {

using testing_support::ScopedTempDir;

// flock conflicts between two opens of the file even within one process,
// which is what a second instance does.
TEST(InstanceLock, HeldUntilReleasedAndRefusedMeanwhileOrThroughALink) {
  ScopedTempDir dir;
  const std::string program_directory = dir.path() + "/";
  // Starting at -1 shows that each call writes the status itself.
  int status = -1;
  std::unique_ptr<FileLock> first = TakeInstanceLock(program_directory, &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, kExitOk);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TakeInstanceLock(program_directory, &status), nullptr);
  EXPECT_EQ(status, kExitAlreadyRunning);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kelvra: another instance already serves " + program_directory + " (it holds " +
                program_directory + "kelvra.lock); nothing was done\n");

  // Destroying the FileLock releases it.
  first.reset();
  std::unique_ptr<FileLock> again = TakeInstanceLock(program_directory, &status);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(status, kExitOk);
  again.reset();

  // The path is cleared first, because create_symlink fails when something already stands there.
  std::filesystem::remove(program_directory + "kelvra.lock");
  std::filesystem::create_symlink(dir.path() + "/elsewhere", program_directory + "kelvra.lock");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TakeInstanceLock(program_directory, &status), nullptr);
  EXPECT_EQ(status, kExitFailure);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("a symbolic link stands there"),
            std::string::npos);
  // The link was not followed, so nothing was created at its target.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/elsewhere"));
}

}  // namespace
}  // namespace kelvra
