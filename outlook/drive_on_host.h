#pragma once
// The subject that the alert, forecast and page texts begin with.

#include <string>

#include "identity/global_settings.h"

namespace kelvra {

// "Drive 'C' on SRV1": the drive and the computer's name.
inline std::string DriveOnHost(const std::string& drive) {
  return "Drive '" + drive + "' on " + GlobalSettings.HostName;
}

}  // namespace kelvra
