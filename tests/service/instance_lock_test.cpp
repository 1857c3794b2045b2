#include "service/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/exit_status.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::ScopedTempDir;

// flock conflicts between two opens of the file even within one process,
// which is what a second instance does.
TEST(InstanceLock, HeldUntilReleasedAndRefusedMeanwhileOrThroughALink) {
  ScopedTempDir dir;
  const std::string program_directory = dir.path() + "/";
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

  first.reset();
  std::unique_ptr<FileLock> again = TakeInstanceLock(program_directory, &status);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(status, kExitOk);
  again.reset();

  std::filesystem::remove(program_directory + "kelvra.lock");
  std::filesystem::create_symlink(dir.path() + "/elsewhere", program_directory + "kelvra.lock");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TakeInstanceLock(program_directory, &status), nullptr);
  EXPECT_EQ(status, kExitConfigError);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("a symbolic link stands there"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/elsewhere"));
}

// Whatever keeps the lock from being taken ends the run: there is no run
// without it. What stands at the name or a permission refused stays so
// (the configuration status, no restart); a shortage may pass (status 1).
// A FIFO is refused at once, never waited on.
TEST(InstanceLock, ALockThatCannotBeTakenIsARefusalToRun) {
  enum class Planted { kNothing, kFifo, kDirectory };
  const struct {
    const char* what;
    Planted planted;
    int error;  // injected into TryLockFile; 0: the real one
    int status;
    const char* said;
  } kCases[] = {
      {"FIFO", Planted::kFifo, 0, kExitConfigError,
       "something other than a regular file stands there"},
      {"directory", Planted::kDirectory, 0, kExitConfigError, "a directory stands there"},
      {"no permission", Planted::kNothing, EACCES, kExitConfigError,
       "Permission denied (run it as the user the program directory belongs to)"},
      {"read-only file system", Planted::kNothing, EROFS, kExitConfigError,
       "Read-only file system"},
      {"no descriptors", Planted::kNothing, EMFILE, kExitFailure, "Too many open files"},
      {"no locks", Planted::kNothing, ENOLCK, kExitFailure, "No locks available"},
  };
  // Fails TryLockFile with one error.
  class FailingLock : public EnvWrapper {
   public:
    explicit FailingLock(int error) : EnvWrapper(DefaultEnv()), error_(error) {}
    std::unique_ptr<FileLock> TryLockFile(const std::string&) override {
      errno = error_;
      return nullptr;
    }

   private:
    int error_;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string program_directory = dir.path() + "/";
    const std::string lock = program_directory + "kelvra.lock";
    if (c.planted == Planted::kFifo) {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    } else if (c.planted == Planted::kDirectory) {
      ASSERT_TRUE(std::filesystem::create_directory(lock));
    }
    FailingLock failing(c.error);
    if (c.error != 0) SetEnvForTesting(&failing);
    int status = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TakeInstanceLock(program_directory, &status), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    SetEnvForTesting(nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(said,
              "kelvra: cannot take the lock " + lock + ": " + c.said + "; nothing was done\n");
  }
}

}  // namespace
}  // namespace kelvra
