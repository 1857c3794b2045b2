#pragma once
// The instances served beside a program directory: one directory directly
// under it per drive, named by the drive's lower-case letter. --status
// lists them and the overview page shows them, by this one rule.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {

// Checks come every five minutes; a last check older than two intervals
// (or as far in the future) means that checks stopped. --status and the
// overview count a drive stale by this one limit.
constexpr int64_t kStaleCheckAfterMs = 2 * 5 * 60 * 1000;

struct InstanceDirectory {
  char Letter = 'a';  // lower case, as the directory is named
  std::string Path;   // program directory, letter and a trailing '/'
  int Error = 0;      // not 0: the directory cannot be looked into (errno)
};

// Each directory directly under program_dir (empty, or ending with a
// separator) named by one lower-case letter that holds a settings file or
// a day ring named after its drive ("D.log"), or whose settings the package
// keeps in PackagedSettingsDir(), in the order of the letters;
// one that cannot be looked into is listed too, with Error. No link is
// followed: a link named by a letter is no instance.
std::vector<InstanceDirectory> FindInstanceDirectories(const std::string& program_dir);

// Which letters (index 0 is a) have settings that the package keeps in
// PackagedSettingsDir()/<letter>/Kelvra.dat; none for a copy installed by
// hand.
std::array<bool, 26> LettersKeptInPackage();

}  // namespace kelvra
