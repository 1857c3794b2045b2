// The metrics file of the built service as Prometheus' own tools see it:
// promtool checks it, and a node exporter on a loopback port serves its
// series through the textfile collector. Both tools come from Debian
// (prometheus, prometheus-node-exporter); a test whose tool is missing is
// skipped and says which.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "os/env.h"
#include "tests/fixtures/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::ScopedTempDir;
using testing_support::WaitFor;

// The first executable of one of the names on PATH; empty when none.
std::string FindProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::stringstream stream(path ? path : "");
  std::string dir;
  while (std::getline(stream, dir, ':')) {
    if (dir.empty()) continue;
    for (const std::string& name : names) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

// Runs the built service with metrics on until it has written its metrics
// file, then stops it. A short history lets the forecast give a date, so
// that every series is in the file. Returns the file's text.
std::string RunServiceForMetrics(const ProgramDirectory& dir) {
  const int64_t today = DayNumber(DefaultEnv()->Now());
  dir.Write("Kelvra.dat",
            "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\nMetrics:Yes\r\nAlertPercent:99\r\n"
            "ForecastDays:3\r\n");
  dir.Write("C.avg", std::to_string(today - 2) + "-1\r\n" + std::to_string(today - 1) + "-2\r\n");
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, dir.path());
  const bool written = WaitFor([&] { return !dir.Read("kelvra.prom").empty(); }, 15000);
  service.Signal(SIGTERM);
  int status = -1;
  EXPECT_TRUE(service.WaitExit(5000, &status));
  EXPECT_TRUE(written) << service.Stderr();
  return dir.Read("kelvra.prom");
}

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0)
    port = ntohs(sa.sin_port);
  ::close(fd);
  return port;
}

// GET path from 127.0.0.1:port over HTTP/1.0; the whole response, or empty
// when the connection fails or stalls for 5 s.
std::string HttpGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      pollfd p{fd, POLLIN, 0};
      char buffer[65536];
      while (::poll(&p, 1, 5000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  return response;
}

// The sample line of a series in an exposition text; empty when absent.
std::string SampleLine(const std::string& text, const std::string& series) {
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line))
    if (line.rfind(series + "{", 0) == 0) return line;
  return {};
}

const char* const kSeries[] = {
    "kelvra_disk_size_bytes",
    "kelvra_disk_used_bytes",
    "kelvra_disk_free_bytes",
    "kelvra_last_check_timestamp_seconds",
    "kelvra_daily_average_bytes",
    "kelvra_forecast_growth_bytes_per_day",
    "kelvra_forecast_full_timestamp_seconds",
    "kelvra_alert_active",
};

TEST(PrometheusBlackBox, PromtoolAcceptsTheMetricsFileOfTheService) {
  const std::string promtool = FindProgram({"promtool"});
  if (promtool.empty())
    GTEST_SKIP() << "promtool not found on PATH: install Debian's package prometheus";
  ProgramDirectory dir;
  const std::string metrics = RunServiceForMetrics(dir);
  for (const char* series : kSeries)
    EXPECT_FALSE(SampleLine(metrics, series).empty()) << series << " missing in\n" << metrics;

  ScopedTempDir out;
  ChildProcess check(
      "/bin/sh", {"-c", "exec \"$0\" check metrics < \"$1\"", promtool, dir.File("kelvra.prom")},
      dir.path(), {}, out.path());
  int status = -1;
  ASSERT_TRUE(check.WaitExit(20000, &status));
  EXPECT_EQ(status, 0) << check.Stdout() << check.Stderr() << "\n" << metrics;
  EXPECT_EQ(check.Stdout() + check.Stderr(), "");
}

TEST(PrometheusBlackBox, NodeExporterServesTheKelvraSeriesOnLoopback) {
  const std::string exporter = FindProgram({"prometheus-node-exporter", "node_exporter"});
  if (exporter.empty())
    GTEST_SKIP() << "node exporter not found on PATH: install Debian's package "
                    "prometheus-node-exporter";
  ProgramDirectory dir;
  const std::string metrics = RunServiceForMetrics(dir);
  ASSERT_FALSE(metrics.empty());
  // As the README advises: a link in the exporter's own textfile directory,
  // beside what other programs put there.
  ScopedTempDir textfiles;
  std::filesystem::create_symlink(dir.File("kelvra.prom"), textfiles.path() + "/kelvra.prom");
  std::ofstream(textfiles.path() + "/other.prom") << "other_package_metric 1\n";

  // Another process may take the port between our look and the exporter's
  // bind; then the exporter ends and the next port is tried.
  ScopedTempDir out;
  std::string served;
  for (int attempt = 0; attempt < 3 && served.empty(); ++attempt) {
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    ChildProcess node(
        exporter,
        {"--web.listen-address=127.0.0.1:" + std::to_string(port), "--collector.disable-defaults",
         "--collector.textfile", "--collector.textfile.directory=" + textfiles.path()},
        out.path(), {}, out.path());
    WaitFor(
        [&] {
          served = HttpGet(port, "/metrics");
          return !served.empty();
        },
        10000);
    node.Signal(SIGTERM);
    int status = -1;
    node.WaitExit(5000, &status);
    if (served.empty()) ADD_FAILURE() << "no answer on port " << port << ": " << node.Stderr();
  }
  ASSERT_NE(served.find("200 OK"), std::string::npos) << served;
  // The exporter serves each series with the file's labels and value (it
  // writes the value as a float).
  for (const char* series : kSeries) {
    const std::string from_file = SampleLine(metrics, series);
    const std::string from_exporter = SampleLine(served, series);
    const size_t file_blank = from_file.rfind(' ');
    const size_t exporter_blank = from_exporter.rfind(' ');
    ASSERT_TRUE(file_blank != std::string::npos && exporter_blank != std::string::npos)
        << series << "\n"
        << served;
    EXPECT_EQ(from_exporter.substr(0, exporter_blank), from_file.substr(0, file_blank));
    EXPECT_EQ(std::stod(from_exporter.substr(exporter_blank + 1)),
              static_cast<double>(std::stoll(from_file.substr(file_blank + 1))))
        << from_exporter;
  }
  EXPECT_NE(served.find("node_textfile_scrape_error 0"), std::string::npos) << served;
  EXPECT_NE(served.find("\nother_package_metric 1\n"), std::string::npos) << served;
}

}  // namespace
}  // namespace kelvra
