#pragma once
// The service's values in the registry.

#include <string>

#include "identity/global_settings.h"

namespace kelvra {

// Writes DisplayName and Description under the service's key when the key
// exists; composes the description when the one handed in is empty. True
// when the values were written; a failure is logged to log. Never raises.
bool SetServiceRegistry(tLog& log, const std::string& description);

// Creates the service's key with the values a service manager records at
// installation. False, with the reason in *error, when it cannot.
bool RegisterServiceKey(const std::string& executable_path, std::string* error);

// Removes the service's key. False, with the reason in *error, when it cannot.
bool RemoveServiceKey(std::string* error);

}  // namespace kelvra
