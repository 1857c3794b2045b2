/*
 * Thin wrappers that take the machine name and the debugger state from the environment layer
 * returned by GetEnv.
 */
#include "identity/host_facts.h"

#include "os/env.h"

namespace kelvra {

std::string GetComputerNameText() { return GetEnv()->ComputerName(); }

bool DebuggerAttached() { return GetEnv()->DebuggerPresent(); }

}  // namespace kelvra
