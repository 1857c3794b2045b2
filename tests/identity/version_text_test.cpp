/*
 * Checks GetFileVersionText, which reads the version stamp from an executable file. Both the
 * running test binary and the service executable carry the project version. Every file without a
 * stamp gives empty text: truncated or header-only copies of a real binary, a text file, an empty
 * file, a missing path and a directory.
 */
#include "identity/version_text.h"

#include <gtest/gtest.h>

#include <string>

#include "os/env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ReadFileText;

TEST(VersionStamp, RunningProgramCarriesTheProjectVersion) {
  // The test binary links the same core, so it carries the same stamp.
  EXPECT_EQ(GetFileVersionText(""), KELVRA_PROJECT_VERSION);
  // An empty path and the running executable's path give the same answer, so empty means the
  // running program here.
  EXPECT_EQ(GetFileVersionText(DefaultEnv()->ExecutablePath()), KELVRA_PROJECT_VERSION);
}

TEST(VersionStamp, ServiceExecutableCarriesTheProjectVersion) {
  EXPECT_EQ(GetFileVersionText(KELVRA_EXE_PATH), KELVRA_PROJECT_VERSION);
}

using VersionStampTest = KelvraTest;

TEST_F(VersionStampTest, FilesWithoutAStampGiveEmptyText) {
  const std::string binary = ReadFileText(DefaultEnv()->ExecutablePath());
  // Demanding more than 4096 bytes makes sure the 4096-byte copy really cuts the file short.
  ASSERT_GT(binary.size(), 4096u);
  WriteProgramFile("truncated", binary.substr(0, 4096));
  WriteProgramFile("header-only", binary.substr(0, 64));
  // The text holds a version-like string, yet it still gives no stamp.
  WriteProgramFile("notes.txt", "1.0.0.1\r\n");
  WriteProgramFile("empty", "");
  const std::string files[] = {
      "/bin/sh",
      ProgramPath("truncated"),
      ProgramPath("header-only"),
      ProgramPath("notes.txt"),
      ProgramPath("empty"),
      ProgramPath("missing"),
      dir_.path(),
  };
  // Even a real executable such as /bin/sh gives empty text when it carries no stamp.
  for (const std::string& file : files) EXPECT_EQ(GetFileVersionText(file), "") << file;
  // The fixture's executable does not exist.
  EXPECT_EQ(GetFileVersionText(""), "");
}

}  // namespace
}  // namespace kelvra
