#pragma once
// Refused writes: the service never writes through a symbolic link (at the
// name or in its path), into another mount or into anything but a regular
// file (Env::AppendToFile, Env::ReplaceFile). When a link, a mount, a
// directory, a pipe or a device stands where one of its files should be, the
// write is refused and this reports it as code 30011, naming the file and
// what stands there.

#include <string>

#include "identity/global_settings.h"

namespace kelvra {

// Why writing file_name failed, for a log text: what stands in the way by
// the rule of the service's own files (Env::ExamineOwnFile), as "a symbolic
// link stands in its place", "a symbolic link stands in its path", "another
// file system is mounted there", "another file system is mounted in its
// path", "a directory stands in its place", "something other than a regular
// file stands in its place", "a file with more than one hard link stands in
// its place" (only for error EMLINK: a replace goes on over one) or "it lies
// outside the program directory"; else the system's text for error, the
// errno of the failed call.
std::string WriteFailureReason(const std::string& file_name, int error);

// Why reading the service's own file file_name failed: the texts of
// WriteFailureReason for what stands in the way, else FileErrorReason.
std::string OwnFileFailureReason(const std::string& file_name, int error);

// Why a file could not be opened, from the errno of Env calls that refuse
// what is no regular file: ELOOP, EISDIR, EINVAL and EMLINK give the texts
// above for a link, a directory, another kind of file and a file with other
// hard links at the name; any other error the system's text for it.
std::string FileErrorReason(int error);

// Call after a write of file_name failed. When something stands in the
// way of that name (as WriteFailureReason names it), logs to log code 30011
// "[Function=<function>][File=<file_name>][Error=<reason>][Note=The file is
// not written]" the first time, then at most once a day while it lasts, and
// answers true; otherwise logs nothing and answers false. Safe when the log
// itself cannot write its file: that refusal is reported (as a datagram)
// once, without recursion. A file in log.Dir is named as in that directory.
// Never raises; any thread.
bool ReportRefusedWrite(tLog& log, const std::string& function, const std::string& file_name);

// Call after a write of file_name succeeded: a later refusal is reported at
// once again.
void NoteFileWritten(const std::string& file_name);

// Forgets every refusal reported.
void ResetRefusedWritesForTesting();

}  // namespace kelvra
