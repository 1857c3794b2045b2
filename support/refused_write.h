#pragma once
// Refused writes: the service never writes through a symbolic link or into
// anything but a regular file (Env::AppendToFile, Env::ReplaceFile). When a
// link, a directory, a pipe or a device stands where one of its files should
// be, the write is refused and this reports it as code 30011, naming the file
// and what stands there.

#include <string>

namespace kelvra {

// Why writing file_name failed, for a log text: "a symbolic link stands in
// its place", "a directory stands in its place" or "something other than a
// regular file stands in its place" when that is so (looked at without
// following links); else the system's text for error, the errno of the
// failed call.
std::string WriteFailureReason(const std::string& file_name, int error);

// Why a file could not be opened, from the errno of Env calls that refuse
// what is no regular file: ELOOP, EISDIR and EINVAL give the texts above,
// any other error the system's text for it.
std::string FileErrorReason(int error);

// Call after a write of file_name failed. When something other than a
// regular file stands at that name, logs code 30011
// "[Function=<function>][File=<file_name>][Error=<reason>][Note=The file is
// not written]" the first time, then at most once a day while it lasts, and
// answers true; otherwise logs nothing and answers false. Safe when the log
// itself cannot write its file: that refusal is reported (as a datagram)
// once, without recursion. Never raises; any thread.
bool ReportRefusedWrite(const std::string& function, const std::string& file_name);

// Call after a write of file_name succeeded: a later refusal is reported at
// once again.
void NoteFileWritten(const std::string& file_name);

// Forgets every refusal reported.
void ResetRefusedWritesForTesting();

}  // namespace kelvra
