/*
 * Formats a file's version stamp as four dotted numbers, defaulting to the running executable.
 */
#include "identity/version_text.h"

#include <array>
#include <cstdint>

#include "os/env.h"
#include "os/version_stamp.h"

namespace kelvra {

std::string GetFileVersionText(const std::string& file_name) {
  const std::string path = file_name.empty() ? GetEnv()->ExecutablePath() : file_name;
  std::array<uint16_t, 4> v{};
  if (path.empty() || !ReadFileVersionStamp(path, &v)) return {};
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

}  // namespace kelvra
