// The settings file, whatever it holds: it reads without a crash, raises
// nothing but a conversion error with a short clean message, and leaves
// text values trimmed and in capitals.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "identity/global_settings.h"
#include "settings/settings.h"

namespace kelvra {
namespace {

using fuzzing::Check;

void CheckTextValue(const std::string& value, const char* field) {
  if (value.empty()) return;
  for (const char c : value)
    Check(!(c >= 'a' && c <= 'z'), std::string(field) + " not in capitals");
  const auto edge = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  Check(!edge(value.front()) && !edge(value.back()), std::string(field) + " not trimmed");
}

}  // namespace
}  // namespace kelvra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvra;
  using namespace kelvra::fuzzing;
  MemoryEnv& env = Memory();
  env.files.clear();
  env.files[kSettingsFileName] = std::string(reinterpret_cast<const char*>(data), size);
  ResetGlobalSettingsForTesting();
  // Fresh settings and log for every input, as before any file is read.
  tSettings settings;
  tLog log;
  try {
    Check(LoadSettings(SettingsPlace(), settings, log), "an existing settings file was not read");
  } catch (const EConvertError& e) {
    Check(IsShortCleanMessage(e.what(), 100), std::string("message: ") + e.what());
  }
  Check(settings.Drive.size() <= 1, "drive of more than one letter");
  CheckTextValue(settings.Drive, "Drive");
  CheckTextValue(settings.JpgFile, "JpgFile");
  CheckTextValue(settings.LogFile, "LogFile");
  CheckTextValue(settings.Title, "Title");
  CheckTextValue(settings.RemoteComputer, "RemoteComputer");
  CheckTextValue(log.SyslogHost, "SyslogHost");
  Check(env.files[kSettingsFileName] == std::string(reinterpret_cast<const char*>(data), size),
        "the settings file was changed");
  return 0;
}
