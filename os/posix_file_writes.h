#pragma once
// The Linux file writes behind Env::AppendToFile and Env::ReplaceFile. The
// service runs as root, so neither ever follows a symbolic link at the name
// it writes or in its path, neither writes into another mount, and both
// write only to regular files. A relative name is reached from the current
// directory by the rule of os/own_paths.h; an absolute name's directory (a
// fixed directory of the caller's) is taken as given.

#include <string>
#include <string_view>

namespace kelvra {

// Appends data to the regular file name, creating it (mode 0644 less the
// umask) when missing. A link, directory, pipe, device or socket at name is
// refused without being opened (errno ELOOP, EISDIR or EINVAL), and so is a
// file with other hard links (EMLINK), whose other names would change too;
// a link in the path gives ELOOP, a mount crossed EXDEV. A write that fails
// part way (disk full, file size limit) is undone: the file is cut back to
// its old length, or removed again when this call created it. False, with
// the reason in errno, when the data was not appended whole.
bool AppendFileNoFollow(const std::string& name, std::string_view data);

// Replaces the regular file name whole, or creates it: the data goes to a
// temporary file "<name>.tmp-XXXXXX" in the same directory, created
// exclusively under a fresh random suffix, written, flushed to the disk and
// renamed over name. Refuses non-regular files at name and paths as
// AppendFileNoFollow does; a mount at name refuses the rename (EBUSY). A
// hard link at name is replaced as a name: the rename leaves the file that
// the other links name as it was. On failure name is left as it was and
// the temporary file is removed. The new file's mode is 0644 less the
// umask, or with readable_by_all exactly 0644, for files that other
// programs (a web server, a metrics collector) read whatever umask the
// service was started with.
bool ReplaceFileNoFollow(const std::string& name, std::string_view data,
                         bool readable_by_all = false);

}  // namespace kelvra
