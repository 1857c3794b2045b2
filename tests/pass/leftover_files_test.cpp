// Temporary files that a kill left behind: removed at start, and nothing
// else with them.

#include "pass/leftover_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "service/kelvra_service.h"
#include "settings/settings.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::KelvraTest;
using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

class LeftoverFilesTest : public KelvraTest {
 protected:
  // Plants the entries below in the program directory; a link points at a
  // file outside it.
  void Plant() {
    for (const Entry& e : kEntries) {
      const std::string path = ProgramPath(e.name);
      if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());  // an earlier case's
      switch (e.kind) {
        case Kind::kFile:
          WriteProgramFile(e.name, "half a file");
          break;
        case Kind::kLink:
          ASSERT_EQ(::symlink(outside_file_.c_str(), path.c_str()), 0);
          break;
        case Kind::kDirectory:
          ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
          break;
      }
    }
  }
  // Which planted entries are still there.
  void ExpectRemoved(const std::string& drive) {
    for (const Entry& e : kEntries) {
      SCOPED_TRACE(e.name);
      struct stat st {};
      const bool present = ::lstat(ProgramPath(e.name).c_str(), &st) == 0;
      const bool removed = e.removed && (e.drive == nullptr || drive == e.drive);
      EXPECT_EQ(present, !removed);
    }
    EXPECT_EQ(ReadFileText(outside_file_), "keep me");
  }

  enum class Kind { kFile, kLink, kDirectory };
  struct Entry {
    const char* name;
    Kind kind;
    bool removed;
    const char* drive;  // removed only for this drive; nullptr: any
  };
  static constexpr Entry kEntries[] = {
      // A pass for another drive than the settings' uses that drive's own
      // names, so the configured drive's files are not its to clean.
      {"KELVRA.RING.tmp-abc123", Kind::kFile, true, "C"},
      {"KELVRA.JPG.tmp-0q9w8e", Kind::kFile, true, "C"},
      {"scrap.txt.tmp-000000", Kind::kFile, true, nullptr},
      {"index.html.tmp-p4g3s0", Kind::kFile, true, "C"},
      {"kelvra.prom.tmp-zzzzzz", Kind::kFile, true, "C"},
      {"C.avg.tmp-a1b2c3", Kind::kFile, true, "C"},
      {"D.avg.tmp-a1b2c3", Kind::kFile, true, "D"},
      {"D.log.tmp-a1b2c3", Kind::kFile, true, "D"},
      {"D.jpg.tmp-a1b2c3", Kind::kFile, true, "D"},
      {"D.prom.tmp-a1b2c3", Kind::kFile, true, "D"},
      {"D.html.tmp-a1b2c3", Kind::kFile, true, "D"},
      {"kelvra.alerts.tmp-q1w2e3", Kind::kFile, true, "C"},
      {"D.alerts.tmp-q1w2e3", Kind::kFile, true, "D"},
      {"kelvra.status.tmp-s1t2u3", Kind::kFile, true, "C"},
      {"D.status.tmp-s1t2u3", Kind::kFile, true, "D"},
      // Only the configured drive's pass writes the overview.
      {"overview.html.tmp-v1w2x3", Kind::kFile, true, "C"},
      {"KELVRA.RING", Kind::kFile, false, nullptr},
      {"KELVRA.RING.tmp-ABC123", Kind::kFile, false, nullptr},   // not a name made here
      {"KELVRA.RING.tmp-abc12", Kind::kFile, false, nullptr},    // too short
      {"KELVRA.RING.tmp-abc1234", Kind::kFile, false, nullptr},  // too long
      {"kelvra.ring.tmp-abc123", Kind::kFile, false, nullptr},   // another file's
      {"Kelvra.dat.tmp-abc123", Kind::kFile, false, nullptr},    // never replaced
      {"KELVRA.RING.tmp-link00", Kind::kLink, false, nullptr},
      {"scrap.txt.tmp-dir000", Kind::kDirectory, false, nullptr},
  };

  void SetUp() override {
    KelvraTest::SetUp();
    outside_file_ = outside_.path() + "/target";
    FILE* f = std::fopen(outside_file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
  }

  ScopedTempDir outside_;
  std::string outside_file_;
};

TEST_F(LeftoverFilesTest, OnlyRegularTemporaryFilesOfTheReplacedFilesGo) {
  struct Case {
    const char* argument;  // "": none
    const char* drive;     // the drive the names follow
  };
  for (const Case& c : {Case{"", "C"}, Case{"d:", "D"}}) {
    SCOPED_TRACE(c.drive);
    TearDown();
    SetUp();
    // The program directory's own drive, named by the argument as a start
    // names it.
    drive_ = std::make_unique<WatchedDrive>("", c.argument, false);
    settings().Drive = "C";
    settings().LogFile = "KELVRA.RING";
    settings().JpgFile = "KELVRA.JPG";
    Plant();
    int expected = 0;
    for (const Entry& e : kEntries)
      if (e.removed && (e.drive == nullptr || std::string(c.drive) == e.drive)) ++expected;
    EXPECT_EQ(RemoveLeftoverTempFiles(ReplacedFileNames(drive())), expected);
    ExpectRemoved(c.drive);
    // The settings stay as loaded until the first pass settles them.
    EXPECT_EQ(settings().LogFile, "KELVRA.RING");
  }
}

TEST_F(LeftoverFilesTest, NamesInAnotherDirectoryAreLookedForThere) {
  ScopedTempDir data;
  const std::string ring = data.path() + "/ring.dat";
  for (const char* leftover : {"/ring.dat.tmp-aaaaaa", "/ring.dat.tmp-bbbbbb"}) {
    FILE* f = std::fopen((data.path() + leftover).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(RemoveLeftoverTempFiles({ring}), 2);
  EXPECT_EQ(RemoveLeftoverTempFiles({ring}), 0);
}

// Only where the writer would have made them: a directory on the way that
// is a link leads elsewhere, and what lies there is left alone.
TEST_F(LeftoverFilesTest, NoneAreRemovedThroughALinkedDirectory) {
  ASSERT_EQ(::symlink(outside_.path().c_str(), ProgramPath("HIST").c_str()), 0);
  ASSERT_EQ(::mkdir(ProgramPath("OWN").c_str(), 0755), 0);
  for (const std::string& leftover :
       {outside_.path() + "/KELVRA.RING.tmp-abc123", ProgramPath("OWN/KELVRA.RING.tmp-abc123")}) {
    FILE* f = std::fopen(leftover.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(RemoveLeftoverTempFiles({"HIST/KELVRA.RING", "OWN/KELVRA.RING"}), 1);
  struct stat st {};
  EXPECT_EQ(::stat((outside_.path() + "/KELVRA.RING.tmp-abc123").c_str(), &st), 0);
  EXPECT_NE(::stat(ProgramPath("OWN/KELVRA.RING.tmp-abc123").c_str(), &st), 0);
}

// The service's start does it, before the first pass.
TEST_F(LeftoverFilesTest, ServiceStartRemovesThem) {
  WriteProgramFile("Kelvra.dat", "Drive:C\r\nLogFile:Kelvra.ring\r\nJPGFile:Kelvra.JPG\r\n");
  Plant();
  TKelvraService service;
  EXPECT_TRUE(service.CanServe());
  ExpectRemoved("C");
}

}  // namespace
}  // namespace kelvra
