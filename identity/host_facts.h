#pragma once
// Facts about the machine and the process that identify a report.

#include <string>

namespace kelvra {

// The machine's network name; empty when it cannot be had.
std::string GetComputerNameText();

// Whether a debugger is attached to the process.
bool DebuggerAttached();

}  // namespace kelvra
