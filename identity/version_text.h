#pragma once
// The version text of a program file.

#include <string>

namespace kelvra {

// The four dotted numbers of a file's version stamp; an empty name means the
// running executable. Empty on any failure.
std::string GetFileVersionText(const std::string& file_name);

}  // namespace kelvra
