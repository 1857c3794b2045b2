// Prints the footprint of the running service beside collectd's, runs every
// registered benchmark and ends with one line of ratios, e.g.
// "pass/floor tmpfs cpu 1.12 wall 1.15 disk cpu 1.10 wall 1.30
// paint/encode 0.21": for each medium the median over the repetitions of
// the pass/floor pairs' median ratio in CPU time and in wall time, and the
// CPU time per iteration of the chart's painting over that of the bare
// encode, each the median of its repetitions. A line before it gives the
// pass/floor ratios with every opt-in report on. Unless the command line says
// otherwise, every benchmark runs in 9 repetitions interleaved at random
// with the others'. A figure is printed only when its benchmarks ran.
// --footprint_only prints the footprint and nothing else.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/footprint.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prints as the console reporter does and keeps, per benchmark and
// repetition, the CPU time per iteration (in seconds) and the counters.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.run_name.function_name;
      values_[name]["cpu"].push_back(run.cpu_accumulated_time /
                                     static_cast<double>(run.iterations));
      for (const auto& [counter, value] : run.counters) values_[name][counter].push_back(value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median over the repetitions of a benchmark's figure ("cpu" or a
  // counter's name); false when the benchmark did not run.
  bool Figure(const std::string& benchmark, const std::string& figure, double* value) const {
    const auto b = values_.find(benchmark);
    if (b == values_.end()) return false;
    const auto f = b->second.find(figure);
    if (f == b->second.end() || f->second.empty()) return false;
    *value = Median(f->second);
    return true;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> values_;
};

std::string Format(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool repetitions_given = false;
  bool footprint_only = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--footprint_only") == 0) {
      footprint_only = true;
      continue;
    }
    repetitions_given |= i > 0 && std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    args.push_back(argv[i]);
  }
  if (footprint_only) {
    if (args.size() > 1) {
      std::fprintf(stderr, "--footprint_only takes no other argument\n");
      return 1;
    }
    kelvra::PrintFootprints();
    return 0;
  }
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char no_aggregates[] = "--benchmark_report_aggregates_only=false";
  if (!repetitions_given) {
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(no_aggregates);
  }
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, so that a captured last line is plain text.
  RecordingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  kelvra::PrintFootprints();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::string line;
  for (const char* medium : {"tmpfs", "disk"}) {
    const std::string name = std::string("BM_PassAndFloor/") + medium;
    double cpu = 0;
    double wall = 0;
    if (!reporter.Figure(name, "cpu_ratio", &cpu) || !reporter.Figure(name, "wall_ratio", &wall))
      continue;
    line += std::string(line.empty() ? "pass/floor " : " ") + medium + " cpu " + Format(cpu) +
            " wall " + Format(wall);
  }
  // The same with every opt-in report on (alerts, forecasts, metrics, page).
  std::string reports;
  for (const char* medium : {"tmpfs", "disk"}) {
    const std::string name = std::string("BM_PassAndFloor/") + medium + "_reports";
    double cpu = 0;
    double wall = 0;
    if (!reporter.Figure(name, "cpu_ratio", &cpu) || !reporter.Figure(name, "wall_ratio", &wall))
      continue;
    reports += std::string(reports.empty() ? "reports on: " : " ") + medium + " cpu " +
               Format(cpu) + " wall " + Format(wall);
  }
  double paint = 0;
  double encode = 0;
  if (reporter.Figure("BM_PaintChart", "cpu", &paint) &&
      reporter.Figure("BM_BareEncode", "cpu", &encode) && encode > 0)
    line += std::string(line.empty() ? "" : " ") + "paint/encode " + Format(paint / encode);
  std::fflush(stdout);
  if (!reports.empty()) std::printf("%s\n", reports.c_str());
  std::printf("%s\n", line.c_str());
  return 0;
}
