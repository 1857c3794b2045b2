#pragma once
// Tests that bind-mount over files run in a mount namespace of their own:
// as root directly, as any other user inside a user namespace in which the
// user is root and may mount. Nothing they mount is seen outside.

#include <functional>
#include <string>

namespace kelvra {
namespace testing_support {

// For a child between fork and exec, which may be one thread of many: only
// system calls. Enters a new mount namespace whose mounts stay its own,
// inside a new user namespace first where the caller is not root. False,
// with errno and *step naming what failed, when it could not.
bool EnterMountNamespaceInChild(const char** step);

// Runs body in a child process inside a mount namespace of its own (see
// above); body answers what did not hold, empty when everything did. A
// non-empty answer fails the current test; where no namespace can be made,
// the test is skipped with the reason.
void RunInMountNamespace(const std::function<std::string()>& body);

}  // namespace testing_support
}  // namespace kelvra
