#include "pass/leftover_files.h"

#include <cstddef>

#include "history/history_store.h"
#include "os/env.h"
#include "os/temp_file_names.h"
#include "pass/check_pass.h"
#include "publish/overview_page.h"
#include "publish/status_page.h"
#include "settings/settings.h"

namespace kelvra {

std::vector<std::string> ReplacedFileNames(const WatchedDrive& drive) {
  // The pass settles its names the same way; done here on a copy, so the
  // settings stay as loaded until the first pass.
  tSettings settled = drive.Settings;
  SettlePassDrive(settled, drive.Argument, drive.Instance);
  std::vector<std::string> names = {
      settled.LogFile,     settled.AvgFile,
      settled.JpgFile,     kScratchFileName,
      settled.MetricsFile, settled.PageFile.empty() ? kStatusPageFileName : settled.PageFile,
      settled.AlertFile,   settled.SummaryFile};
  if (WritesOverview(settled, drive.Instance)) names.push_back(kOverviewPageFileName);
  std::vector<std::string> usable;
  for (const std::string& name : names)
    if (!name.empty()) usable.push_back(drive.PathOf(name));
  return usable;
}

int RemoveLeftoverTempFiles(const std::vector<std::string>& names) {
  int removed = 0;
  try {
    Env* env = GetEnv();
    for (const std::string& name : names) {
      const size_t slash = name.find_last_of('/');
      const std::string directory =
          slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
      const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
      if (base.empty()) continue;
      const std::string head = TempNamePrefix(base);
      for (const std::string& found : env->FindFiles(directory, head, "")) {
        // FindFiles ignores letter case; the service's names do not.
        if (found.compare(0, head.size(), head) != 0 || !IsTempSuffix(found.substr(head.size())))
          continue;
        const std::string path = directory.empty()         ? found
                                 : directory.back() == '/' ? directory + found
                                                           : directory + "/" + found;
        if (env->GetFileType(path, /*follow_links=*/false) != FileType::kRegular) continue;
        // Only where the service writes: never through a linked directory
        // or into another mount, never a file that has another name.
        if (env->ExamineOwnFile(path) != PathRefusal::kNone) continue;
        if (env->DeleteFile(path)) ++removed;
      }
    }
  } catch (...) {
    // A leftover that stays costs only its space; the start goes on.
  }
  return removed;
}

}  // namespace kelvra
