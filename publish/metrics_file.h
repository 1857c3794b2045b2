#pragma once
// The metrics file "kelvra.prom" in the program directory: the figures of
// the latest pass in the Prometheus text exposition format, for a node
// exporter's textfile collector (through a link in its directory).

#include <cstdint>
#include <string>

#include "identity/global_settings.h"
#include "outlook/pass_outcome.h"
#include "publish/published_file.h"
#include "settings/settings.h"

namespace kelvra {

extern const char kMetricsFileName[];  // "kelvra.prom"

// The metrics file of an instance among several: "kelvra_" and the drive
// letter in lower case, ".prom" ("kelvra_d.prom"), so that the files of all
// instances can lie in one directory.
std::string InstanceMetricsFileName(const std::string& drive);

// The figures of one pass. Series whose Has… flag is false are left out
// whole (no HELP, TYPE or sample).
struct MetricsFigures {
  std::string Drive;       // label drive
  std::string MountPoint;  // label mountpoint: the directory the drive letter addresses
  bool HasDisk = false;    // the drive could be queried
  int64_t SizeBytes = 0;
  int64_t UsedBytes = 0;
  int64_t FreeBytes = 0;
  int64_t CheckUnixSeconds = 0;  // the moment of the measurement
  bool HasDailyAverage = false;
  int64_t DailyAverageBytes = 0;
  bool HasGrowth = false;  // a forecast had enough days
  int64_t GrowthBytesPerDay = 0;
  bool HasFullTime = false;      // the forecast gave a fill date
  int64_t FullUnixSeconds = 0;   // the start of that day
  bool HasHourlyGrowth = false;  // an hourly forecast had enough figures
  int64_t GrowthBytesPerHour = 0;
  bool HasHourlyFullTime = false;     // the hourly forecast gave a fill time
  int64_t HourlyFullUnixSeconds = 0;  // that moment
  bool HasAlert = false;              // a usage alert threshold is set
  bool AlertActive = false;
};

// The file's text: for each series a HELP line, a TYPE line (all gauges) and
// one sample labelled drive and mountpoint; LF line ends. Label values are
// escaped as the text exposition format asks (backslash, double quote, line
// feed), and a byte that is not part of valid UTF-8 becomes '?', since a
// collector drops a file whose labels are not UTF-8.
std::string MetricsText(const MetricsFigures& figures);

// Replaces the metrics file file_name in dir (the drive's directory) whole
// through file (Env::ReplacePublishedFile, mode 0644 whatever the umask), so
// a reader never sees half a file. On failure logs 30103 to log, at the
// first failure after a success (or after start) and again at the first
// failure of each later day, and returns false; it never raises. today is
// the pass's day number.
bool WriteMetricsFile(PublishedFile& file, tLog& log, const std::string& dir,
                      const MetricsFigures& figures, int64_t today,
                      const std::string& file_name = kMetricsFileName);

// The figures of a pass's outcome (its mount point included) written as
// WriteMetricsFile does, to the settings' MetricsFile or else
// kMetricsFileName.
bool WritePassMetrics(PublishedFile& file, tLog& log, const std::string& dir,
                      const tSettings& settings, const PassOutcome& outcome, int64_t today);

}  // namespace kelvra
