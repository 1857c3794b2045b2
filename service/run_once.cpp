#include "service/run_once.h"

#include <cstdio>
#include <exception>
#include <string>

#include "common/errors.h"
#include "monitor/check_pass.h"

namespace kelvra {

int RunOnce(const TKelvraService& module) {
  // The module already reported its creation error; a settings file that
  // does not load must still fail the run, so the pass does not run on
  // half-loaded settings.
  if (!module.CreateError().empty()) return 1;
  std::string status_line;
  try {
    status_line = DoItAll(false, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvra: the check failed: %s: %s\n", ClassNameOf(e), e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "kelvra: the check failed: unknown error\n");
    return 1;
  }
  if (status_line.empty()) {
    std::fprintf(stderr, "kelvra: no drive to check: set Drive in Kelvra.dat or name one\n");
    return 1;
  }
  status_line += '\n';
  const bool written =
      std::fwrite(status_line.data(), 1, status_line.size(), stdout) == status_line.size();
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace kelvra
