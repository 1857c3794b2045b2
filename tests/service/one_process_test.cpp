// One service process that checks the drive of its program directory and
// of every instance directory under it, against one process per drive, on
// the fake clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "host/service_thread.h"
#include "identity/app_paths.h"
#include "pass/check_pass.h"
#include "service/kelvra_service.h"
#include "tests/fixtures/fault_injection_env.h"
#include "tests/fixtures/test_support.h"

namespace kelvra {
namespace {

using testing_support::FaultInjectionEnv;
using testing_support::KelvraTest;
using testing_support::ReadFileText;
using testing_support::ScopedTempDir;

constexpr int64_t kGiB = int64_t{1} << 30;

struct DriveSetup {
  char letter;       // lower case; 'c' is the program directory's own drive
  const char* host;  // its syslog host, so that its datagrams can be told apart
  std::string extra_keys;
};

class OneProcessTest : public KelvraTest {
 protected:
  void SetUp() override {
    KelvraTest::SetUp();
    start_ = env_.now;
    SetEnvForTesting(&faults_);
  }
  void TearDown() override {
    faults_.ReleaseDiskSpace();
    WaitForDriveQueriesForTesting();
    SetBuiltInProgramDir("");
    SetInstanceDirectory(false);
    KelvraTest::TearDown();
  }

  std::string MountOf(char letter) const { return mounts_.path() + "/" + letter; }

  // Lays out a program directory at root: the settings of the own drive C,
  // and the instance directories of the other drives, each with its
  // settings and a day ring of a few earlier figures.
  void LayOut(const std::string& root) {
    std::filesystem::create_directories(root);
    for (const DriveSetup& drive : drives_) {
      const std::string upper(1, static_cast<char>(drive.letter - 'a' + 'A'));
      std::string settings = "Drive:" + upper + "\r\nTitle:Kelvra " + upper +
                             "\r\nMIN:-1\r\nMAX:-1\r\nLogFile:" + upper +
                             ".log\r\nJPGFile:Kelvra.JPG\r\nSyslog:" + drive.host +
                             "\r\nSyslogTrap:6\r\nDaysOfFilesRetained:7\r\n" + drive.extra_keys;
      std::string dir = root + "/";
      if (drive.letter != 'c') {
        std::filesystem::create_directories(MountOf(drive.letter));
        settings += "Mount:" + MountOf(drive.letter) + "\r\n";
        dir += std::string(1, drive.letter) + "/";
        std::filesystem::create_directories(dir);
      }
      WriteTo(dir + "Kelvra.dat", settings);
      WriteTo(dir + upper + ".LOG", "100-" + std::to_string(3 * kGiB) + "\r\n");
    }
  }

  static void WriteTo(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // The drives' sizes and use at the given tick: each drive fills at its own
  // pace, E past its alert.
  void SetDisks(int tick) {
    for (const DriveSetup& drive : drives_) {
      const int64_t total = 10 * kGiB;
      const int64_t used =
          (2 + (drive.letter - 'c')) * kGiB + tick * (drive.letter - 'b') * kGiB / 4;
      const std::string path = drive.letter == 'c' ? "/" : MountOf(drive.letter);
      env_.disks[path] = DiskSpace{total, total - used};
    }
  }

  // Runs the service of program_dir (with a trailing '/') for ticks ticks,
  // from the same moment every time, and stops it during the last tick.
  void Serve(const std::string& program_dir, const std::string& argument, int ticks) {
    env_.now = start_;
    SetDisks(0);
    SetBuiltInProgramDir(program_dir);
    SetInstanceDirectory(!argument.empty());
    env_.params =
        argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{argument};
    {
      TKelvraService service;
      ASSERT_TRUE(service.CreateError().empty()) << service.CreateError();
      ServiceThread thread(&service, nullptr);
      int pauses = 0;
      env_.sleep_hook = [&](uint32_t ms) {
        if (ms != kCheckPassPauseMs) return;
        SetDisks(++pauses);
        if (pauses == ticks) thread.PostRequest(ServiceControl::kStop);
      };
      service.ServiceExecute(thread);
      env_.sleep_hook = nullptr;
      EXPECT_FALSE(service.EndedByError());
    }
    SetBuiltInProgramDir("");
    SetInstanceDirectory(false);
    env_.params.clear();
  }

  // Every file of a drive's directory (the program directory for C) by
  // name, without those of the process rather than the drive (its lock,
  // its registry marker) and without the instance directories.
  static std::map<std::string, std::string> DriveFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name == "kelvra.lock" || name == "debug.txt") continue;
      files[name] = ReadFileText(entry.path().string());
    }
    return files;
  }

  // The datagrams sent to host, in order.
  std::vector<std::string> DatagramsTo(const char* host) const {
    uint32_t address = 0;
    EXPECT_TRUE(GetEnv()->ResolveHostIPv4(host, &address));
    std::vector<std::string> payloads;
    for (const auto& datagram : faults_.SentDatagrams())
      if (datagram.address == address) payloads.push_back(datagram.payload);
    return payloads;
  }

  const std::vector<DriveSetup> drives_ = {
      {'c', "127.0.0.2", "Metrics:Yes\r\nAlertPercent:90\r\n"},
      {'d', "127.0.0.3", "StatusPage:Yes\r\nMetrics:Yes\r\nForecastHours:1\r\n"},
      {'e', "127.0.0.4",
       "StatusPage:Yes\r\nAlertPercent:40\r\nForecastHours:1\r\nAlertHours:168\r\n"},
  };
  FaultInjectionEnv faults_{&env_};
  ScopedTempDir mounts_;
  TDateTime start_ = 0;
};

// The same hour of checks, once by one process for all three drives and once
// by a process for each drive (the instances by --directory, each holding
// the lock of its directory while the program directory's service runs):
// every drive's files, CSV lines and datagrams are the same, byte for byte.
TEST_F(OneProcessTest, EveryDriveWritesWhatAProcessOfItsOwnWrites) {
  constexpr int kTicks = 13;  // an hour, so that the hourly forecasts speak
  const std::string one = dir_.path() + "/one";
  const std::string separate = dir_.path() + "/separate";
  LayOut(one);
  LayOut(separate);

  Serve(one + "/", "", kTicks);
  const std::vector<std::string> one_c = DatagramsTo("127.0.0.2");
  const std::vector<std::string> one_d = DatagramsTo("127.0.0.3");
  const std::vector<std::string> one_e = DatagramsTo("127.0.0.4");
  faults_.ClearSentDatagrams();

  for (const char* letter : {"d", "e"}) Serve(separate + "/" + letter + "/", letter, kTicks);
  {
    // The instances' own processes still hold their directories.
    std::unique_ptr<FileLock> d = GetEnv()->TryLockFile(separate + "/d/kelvra.lock");
    std::unique_ptr<FileLock> e = GetEnv()->TryLockFile(separate + "/e/kelvra.lock");
    ASSERT_TRUE(d && e);
    Serve(separate + "/", "", kTicks);
  }

  for (const std::string& sub : {std::string(), std::string("/d"), std::string("/e")}) {
    const auto expected = DriveFiles(separate + sub);
    const auto actual = DriveFiles(one + sub);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual.size(), expected.size()) << sub;
    for (const auto& [name, text] : expected) {
      ASSERT_EQ(actual.count(name), 1u) << sub << "/" << name;
      EXPECT_TRUE(actual.at(name) == text) << sub << "/" << name << ":\n"
                                           << actual.at(name) << "\n---- one process per drive:\n"
                                           << text;
    }
  }
  // What the passes saw and said: E's alert and both hourly forecasts.
  const std::string e_log = ReadFileText(one + "/e/WOLTRAX-20170418.CSV");
  EXPECT_NE(e_log.find(",30100,"), std::string::npos) << e_log;
  EXPECT_NE(ReadFileText(one + "/d/WOLTRAX-20170418.CSV").find(",60101,"), std::string::npos);
  EXPECT_NE(ReadFileText(one + "/d/kelvra_d.prom").find("drive=\"D\""), std::string::npos);

  EXPECT_EQ(one_c, DatagramsTo("127.0.0.2"));
  EXPECT_EQ(one_d, DatagramsTo("127.0.0.3"));
  EXPECT_EQ(one_e, DatagramsTo("127.0.0.4"));
  EXPECT_FALSE(one_e.empty());
}

// D's file system stops answering: C and E are checked at the tick, D gets
// its 30002 when its query's time is up, and the next tick comes on time.
TEST_F(OneProcessTest, AHungFileSystemHoldsUpNoOtherDrive) {
  const std::string root = dir_.path() + "/hung";
  LayOut(root);
  faults_.HangDiskSpace(MountOf('d'));
  Serve(root + "/", "", 2);

  const auto lines_of = [&](const std::string& file, const char* code) {
    std::vector<std::string> times;
    const std::string text = ReadFileText(file);
    for (size_t at = text.find(std::string(",") + code + ","); at != std::string::npos;
         at = text.find(std::string(",") + code + ",", at + 1)) {
      const size_t line = text.rfind("\r\n", at);
      times.push_back(text.substr(line == std::string::npos ? 0 : line + 2, 8));
    }
    return times;
  };
  // The status lines of C and E at the tick, unaffected by D's wait.
  const std::vector<std::string> on_time = {"15:38:02", "15:43:01"};
  EXPECT_EQ(lines_of(root + "/WOLTRAX-20170418.CSV", "50001"), on_time);
  EXPECT_EQ(lines_of(root + "/e/WOLTRAX-20170418.CSV", "50001"), on_time);
  // D: no answer in the first tick, the query still hangs at the second.
  const std::string d_log = ReadFileText(root + "/d/WOLTRAX-20170418.CSV");
  EXPECT_EQ(lines_of(root + "/d/WOLTRAX-20170418.CSV", "30002"),
            (std::vector<std::string>{"15:38:07", "15:43:01"}))
      << d_log;
  EXPECT_NE(d_log.find("no answer within 5 s"), std::string::npos) << d_log;
  EXPECT_NE(d_log.find("an earlier query has not answered yet"), std::string::npos) << d_log;
}

// Serves a mount table of the test's own, from /proc/self/mountinfo.
class MountTableEnv : public EnvWrapper {
 public:
  explicit MountTableEnv(Env* target) : EnvWrapper(target) {}
  bool ReadFile(const std::string& name, std::string* contents) override {
    if (name != "/proc/self/mountinfo") return EnvWrapper::ReadFile(name, contents);
    *contents = table;
    return true;
  }
  std::string table;
};

// With AllFileSystems, a file system that no drive watches gets the next
// free letter, a directory and a complete settings file, and is checked at
// the same tick; a second mount of a watched one and a runtime file system
// get nothing; one mounted later is taken up at the next tick, and one that
// goes away is not mounted: no figure, and nothing beneath it measured.
TEST_F(OneProcessTest, AllFileSystemsTakesUpEachRealFileSystemOnce) {
  const std::string root = dir_.path() + "/all";
  std::filesystem::create_directories(root);
  WriteTo(root + "/Kelvra.dat",
          "Drive:C\r\nSyslog:\r\nSyslogTrap:5\r\nAlertPercent:95\r\nAllFileSystems:Yes\r\n");
  std::filesystem::create_directories(MountOf('x'));
  std::filesystem::create_directories(MountOf('y'));
  const std::string base =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /run rw - tmpfs tmpfs rw\n"
      "24 22 8:1 /home " +
      mounts_.path() + "/bind rw - ext4 /dev/sda1 rw\n";
  const std::string x = "30 22 0:40 / " + MountOf('x') + " rw - tmpfs tmpfs rw\n";
  const std::string y = "31 22 0:41 / " + MountOf('y') + " rw - xfs /dev/sdb1 rw\n";
  MountTableEnv table(&faults_);
  table.table = base + x;
  SetEnvForTesting(&table);
  env_.disks[MountOf('x')] = DiskSpace{1000, 600};
  env_.disks[MountOf('y')] = DiskSpace{2000, 500};
  int ticks = 0;
  env_.now = start_;
  SetBuiltInProgramDir(root + "/");
  {
    TKelvraService service;
    ServiceThread thread(&service, nullptr);
    env_.sleep_hook = [&](uint32_t ms) {
      if (ms != kCheckPassPauseMs) return;
      ++ticks;
      if (ticks == 1) table.table = base + x + y;  // mounted after the first tick
      if (ticks == 2) table.table = base + y;      // x goes away
      if (ticks == 3) thread.PostRequest(ServiceControl::kStop);
    };
    service.ServiceExecute(thread);
    env_.sleep_hook = nullptr;
    EXPECT_EQ(service.DriveCount(), 3u);
  }
  SetEnvForTesting(&faults_);
  SetBuiltInProgramDir("");

  const std::string d_settings = ReadFileText(root + "/d/Kelvra.dat");
  EXPECT_NE(d_settings.find("Drive:D\r\n"), std::string::npos) << d_settings;
  EXPECT_NE(d_settings.find("Mount:" + MountOf('x') + "\r\n"), std::string::npos) << d_settings;
  EXPECT_NE(d_settings.find("MountRequired:Yes\r\n"), std::string::npos) << d_settings;
  EXPECT_NE(d_settings.find("AlertPercent:95\r\n"), std::string::npos) << d_settings;
  EXPECT_NE(ReadFileText(root + "/e/Kelvra.dat").find("Mount:" + MountOf('y')), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root + "/f"));  // nothing more to take up

  // D: checked from the first tick; not mounted at the third, with no
  // figure and the reason logged. E: checked from the second tick.
  const auto status_lines = [](const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = log.find(",50001,"); at != std::string::npos; at = log.find(",50001,", at + 1))
      lines.push_back(log.substr(at + 8, log.find("\r\n", at) - at - 8));
    return lines;
  };
  const std::string d_log = ReadFileText(root + "/d/WOLTRAX-20170418.CSV");
  const std::vector<std::string> d_status = status_lines(d_log);
  ASSERT_EQ(d_status.size(), 3u) << d_log;
  EXPECT_NE(d_status[0].find("was 400 bytes (40%)"), std::string::npos) << d_status[0];
  EXPECT_NE(d_status[2].find("was 0 bytes (0%)"), std::string::npos) << d_status[2];
  EXPECT_NE(d_log.find("not mounted: nothing is mounted at"), std::string::npos) << d_log;
  EXPECT_EQ(status_lines(ReadFileText(root + "/e/WOLTRAX-20170418.CSV")).size(), 2u);
}

// A reload takes up an instance directory made since the start and checks
// its drive at once, seconds after the reload, not at the next tick; the
// drives served before keep their phase.
TEST_F(OneProcessTest, AReloadTakesUpANewDriveAndChecksItAtOnce) {
  const std::string root = dir_.path() + "/reload";
  std::filesystem::create_directories(root);
  WriteTo(root + "/Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:5\r\n");
  std::filesystem::create_directories(MountOf('d'));
  env_.disks["/"] = DiskSpace{1000, 500};
  env_.disks[MountOf('d')] = DiskSpace{1000, 900};
  env_.now = start_;
  SetBuiltInProgramDir(root + "/");
  std::vector<TDateTime> reload_at;
  {
    TKelvraService service;
    ServiceThread thread(&service, nullptr);
    int pauses = 0;
    env_.sleep_hook = [&](uint32_t ms) {
      if (ms != kCheckPassPauseMs) return;
      if (++pauses == 3) thread.PostRequest(ServiceControl::kStop);
    };
    // Two minutes after the first tick, D's directory appears and a reload
    // is asked for.
    env_.wait_hook = [&](TDateTime end) {
      if (reload_at.empty() && end - start_ > 1.0 / 1440) {
        env_.AdvanceTo(start_ + 2.0 / 1440);
        std::filesystem::create_directories(root + "/d");
        WriteTo(root + "/d/Kelvra.dat",
                "Drive:D\r\nSyslog:\r\nSyslogTrap:5\r\nMount:" + MountOf('d') + "\r\n");
        reload_at.push_back(env_.now);
        thread.PostRequest(ServiceControl::kReload);
      }
    };
    service.ServiceExecute(thread);
    env_.sleep_hook = nullptr;
    env_.wait_hook = nullptr;
    EXPECT_EQ(service.DriveCount(), 2u);
  }
  SetBuiltInProgramDir("");
  ASSERT_EQ(reload_at.size(), 1u);
  const std::string d_log = ReadFileText(root + "/d/WOLTRAX-20170418.CSV");
  const std::string c_log = ReadFileText(root + "/WOLTRAX-20170418.CSV");
  const auto times = [](const std::string& log) {
    std::vector<std::string> found;
    for (size_t at = log.find(",50001,"); at != std::string::npos; at = log.find(",50001,", at + 1))
      found.push_back(log.substr(
          log.rfind("\r\n", at) == std::string::npos ? 0 : log.rfind("\r\n", at) + 2, 8));
    return found;
  };
  EXPECT_EQ(times(c_log), (std::vector<std::string>{"15:38:02", "15:43:01"})) << c_log;
  EXPECT_EQ(times(d_log), (std::vector<std::string>{"15:40:02", "15:43:01"})) << d_log;
  EXPECT_NE(d_log.find("'D' drive was 100 bytes (10%)"), std::string::npos) << d_log;
}

}  // namespace
}  // namespace kelvra
