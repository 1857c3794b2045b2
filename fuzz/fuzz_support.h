#pragma once
// Shared by the fuzz targets: an Env that keeps files in memory and fixes
// the clock, so that every input runs fast and the same way each time, and
// a check that stops the run with a message when an expectation fails.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os/env.h"

namespace kelvra {
namespace fuzzing {

// Files live in a map keyed by name; everything else goes to the machine.
// The clock stands at 18 April 2017, 15:38:02, unless now is changed.
class MemoryEnv : public EnvWrapper {
 public:
  MemoryEnv();

  TDateTime Now() override { return now; }
  uint32_t TickCount() override { return 123456789; }
  void SleepMs(uint32_t) override {}
  const FormatSettings& Formats() override { return formats; }
  std::string ExecutablePath() override { return "/opt/kelvra/kelvra"; }
  std::string ComputerName() override { return "SRV1"; }
  void Beep(uint32_t, uint32_t) override {}

  bool FileExists(const std::string& name) override { return files.count(name) != 0; }
  bool DeleteFile(const std::string& name) override { return files.erase(name) != 0; }
  bool AppendToFile(const std::string& name, std::string_view data) override;
  bool ReadFile(const std::string& name, std::string* contents) override;
  bool ReplaceFile(const std::string& name, std::string_view data) override;
  // The map's files are regular files, nothing else stands anywhere; the
  // bounded reads and published files go through the calls above.
  FileType GetFileType(const std::string& name, bool) override {
    return files.count(name) != 0 ? FileType::kRegular : FileType::kMissing;
  }
  bool ReadOwnFileHead(const std::string& name, size_t max_bytes, std::string* contents) override {
    return Env::ReadOwnFileHead(name, max_bytes, contents);
  }
  PathRefusal ExamineOwnFile(const std::string& name) override { return Env::ExamineOwnFile(name); }
  bool ReplacePublishedFile(const std::string& name, std::string_view data) override {
    return ReplaceFile(name, data);
  }
  // The map's files count as written at the fake clock's present.
  bool FileModifiedUnixMs(const std::string& name, int64_t* unix_ms) override {
    if (files.count(name) == 0) {
      errno = ENOENT;
      return false;
    }
    *unix_ms = UnixSeconds(now) * 1000;
    return true;
  }
  // No arguments: the fuzzer's own must not name a drive.
  std::string ParamStr(int index) override { return index == 0 ? ExecutablePath() : ""; }
  // No traffic leaves the process: names resolve to nothing, and datagrams
  // (to whatever address a settings file names) are kept in datagrams.
  bool ResolveHostIPv4(const std::string&, uint32_t*) override { return false; }
  bool SendDatagram(uint32_t address, uint16_t port, std::string_view payload) override;
  std::unique_ptr<DatagramSocket> OpenDatagramSocket() override;
  // Names that begin with prefix and end with extension, letter case aside.
  std::vector<std::string> FindFiles(const std::string& directory, const std::string& prefix,
                                     const std::string& extension) override;

  TDateTime now;
  FormatSettings formats;
  std::map<std::string, std::string> files;
  std::vector<std::string> datagrams;  // payloads, oldest first
};

// The process's MemoryEnv, installed as its Env at the first call.
MemoryEnv& Memory();

// Prints what failed and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

inline void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// Parses a page as the service's own small HTML: a doctype, elements of a
// known set, every one closed or void, attributes in double quotes, text
// whose only markup is a character reference, no control character but
// the line end, addresses relative and percent-encoded. Returns its tags,
// each with its attributes' names but without their values, or fails the
// run naming what broke.
std::string PageSkeleton(std::string_view page);

// Whether a message is fit to log: at most max_bytes, no control character.
bool IsShortCleanMessage(std::string_view message, size_t max_bytes);

}  // namespace fuzzing
}  // namespace kelvra
