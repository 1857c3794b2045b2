/*
 * Reads memory and context-switch figures of another process from its /proc files. ReadText loads
 * a file whole, and ProcField takes the number after a field name that starts a line.
 * ReadFootprint applies ProcField to status and smaps_rollup, then sums the smaps lines of the
 * libfaketime and libm mappings. ReadThreadSwitches applies it to each thread's status under task.
 */
#include "bench/proc_figures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kelvra {
namespace {

// The figure after "field:" in a /proc file of "field: value" lines; -1
// when missing.
long ProcField(const std::string& text, const char* field) {
  const std::string key = std::string("\n") + field + ":";
  // Both the key and the text get a leading newline, so a field on the first line still matches
  // and "Pss:" cannot match inside "SwapPss:".
  const size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return -1;
  // at counts in the prefixed text, which is one character longer, so this points just past the
  // colon in text. For "VmRSS:  10 kB", at 0 plus 7 minus 1 gives 6, and strtol skips the blanks
  // and reads 10.
  return std::strtol(text.c_str() + at + key.size() - 1, nullptr, 10);
}

}  // namespace

std::string ReadText(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

Footprint ReadFootprint(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  Footprint f;
  f.rss = ProcField(ReadText(proc + "/status"), "VmRSS");
  const std::string rollup = ReadText(proc + "/smaps_rollup");
  f.pss = ProcField(rollup, "Pss");
  const long clean = ProcField(rollup, "Private_Clean");
  const long dirty = ProcField(rollup, "Private_Dirty");
  if (clean >= 0 && dirty >= 0) f.uss = clean + dirty;
  f.anon = ProcField(rollup, "Anonymous");
  // smaps lists every mapping: a header line with the path, then fields.
  const std::string smaps = ReadText(proc + "/smaps");
  bool in_faketime = false;
  size_t start = 0;
  while (start < smaps.size()) {
    size_t end = smaps.find('\n', start);
    if (end == std::string::npos) end = smaps.size();
    const std::string line = smaps.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    // In a header, the first colon (in the device field) comes after a space; field lines have
    // none before it. A line with no space at all counts as a field.
    const bool field = colon != std::string::npos && line.find(' ') > colon;
    if (!field) {
      in_faketime = line.find("libfaketime") != std::string::npos ||
                    line.find("/libm.so") != std::string::npos;
      continue;
    }
    // Each header decides for the field lines after it, up to the next header.
    if (!in_faketime) continue;
    const long value = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    if (line.rfind("Rss:", 0) == 0) f.faketime_rss += value;
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      f.faketime_uss += value;
  }
  return f;
}

std::map<pid_t, ThreadSwitches> ReadThreadSwitches(pid_t pid) {
  std::map<pid_t, ThreadSwitches> threads;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string status = ReadText(entry.path().string() + "/status");
    const long voluntary = ProcField(status, "voluntary_ctxt_switches");
    const long involuntary = ProcField(status, "nonvoluntary_ctxt_switches");
    if (voluntary < 0 || involuntary < 0) continue;  // the thread ended meanwhile
    const pid_t tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    threads[tid] = ThreadSwitches{voluntary, involuntary};
  }
  return threads;
}

}  // namespace kelvra
