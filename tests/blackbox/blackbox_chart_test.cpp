// The built service, linked as it is installed, draws a chart that decodes:
// the JPEG encoder inside the executable is the one that matters here.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/blackbox_support.h"
#include "tests/fixtures/jpeg_decoding.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::WaitFor;

TEST(BlackBox, TheServiceDrawsABaselineChartThatDecodes) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n");
  // Two differing figures give the chart a scale from the first pass on.
  dir.Write("C.log", "0-40,000,000,000\r\n1-50,000,000,000\r\n");
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, dir.path());
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("WOLTRAX-", 0) == 0 && dir.Read(name).find(",71003,") != std::string::npos)
            return true;
        }
        return false;
      },
      15000));
  service.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.WaitExit(5000, &status));

  const testing_support::Decoded picture = testing_support::DecodeJpeg(dir.Read("C.jpg"));
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.width, 500);
  EXPECT_EQ(picture.height, 135);
  EXPECT_EQ(picture.components, 3);
  EXPECT_FALSE(picture.progressive);
}

}  // namespace
}  // namespace kelvra
