/*
 * Stamps the build's four version numbers, behind a magic word, into a dedicated ELF section, and
 * finds that section again in a 64-bit ELF file on disk. BuildVersion returns the stamp compiled
 * into this executable. ReadFileVersionStamp reads the file header, the section headers and the
 * section-name table through the Env. It then looks up the section by name and checks the magic
 * word before copying the numbers.
 */
#include "os/version_stamp.h"

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/env.h"

namespace kelvra {
namespace {

constexpr char kSectionName[] = ".kelvra_version";
constexpr uint32_t kMagic = 0x5245564b;  // "KVER" read as little-endian

// The same layout is written by the build and read back byte for byte from a file, so the writer
// and the reader share this one definition.
struct VersionStamp {
  uint32_t magic;
  uint16_t numbers[4];
};

}  // namespace

// The stamp itself; "used" keeps it in the executable although nothing
// refers to it.
__attribute__((used, retain, section(".kelvra_version"))) const VersionStamp kBuildVersionStamp = {
    kMagic,
    {KELVRA_VERSION_MAJOR, KELVRA_VERSION_MINOR, KELVRA_VERSION_PATCH, KELVRA_VERSION_TWEAK}};

std::array<uint16_t, 4> BuildVersion() {
  return {kBuildVersionStamp.numbers[0], kBuildVersionStamp.numbers[1],
          kBuildVersionStamp.numbers[2], kBuildVersionStamp.numbers[3]};
}

namespace {

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(const std::string& path, uint64_t offset, void* buffer, size_t size) {
  std::string data;
  if (!GetEnv()->ReadFileAt(path, offset, size, &data)) return false;
  std::memcpy(buffer, data.data(), size);
  return true;
}

bool ReadStamp(const std::string& path, std::array<uint16_t, 4>* version);

}  // namespace

bool ReadFileVersionStamp(const std::string& path, std::array<uint16_t, 4>* version) {
  return ReadStamp(path, version);
}

namespace {

bool ReadStamp(const std::string& path, std::array<uint16_t, 4>* version) {
  Elf64_Ehdr header{};
  if (!ReadAt(path, 0, &header, sizeof header)) return false;
  // Accepts only a 64-bit ELF whose section headers have the expected entry size, with 1 to 4096
  // sections and a name-table index among them. The cap bounds the vector allocated next.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > 4096 ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(path, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // The name table is capped at 1 MiB and read into a zero-filled buffer one byte longer. A strcmp
  // at any in-range sh_name therefore stops inside the buffer.
  if (names.sh_size == 0 || names.sh_size > (1u << 20)) return false;
  std::vector<char> name_table(names.sh_size + 1, '\0');
  if (!ReadAt(path, names.sh_offset, name_table.data(), names.sh_size)) return false;
  for (const Elf64_Shdr& section : sections) {
    // A name offset past the table would read outside it, so that section is skipped.
    if (section.sh_name >= names.sh_size) continue;
    if (std::strcmp(&name_table[section.sh_name], kSectionName) != 0) continue;
    // The first section with the name decides. If it is too small, unreadable or has the wrong
    // magic, the file counts as having no stamp.
    if (section.sh_size < sizeof(VersionStamp)) return false;
    VersionStamp stamp{};
    if (!ReadAt(path, section.sh_offset, &stamp, sizeof stamp)) return false;
    if (stamp.magic != kMagic) return false;
    for (int i = 0; i < 4; ++i) (*version)[static_cast<size_t>(i)] = stamp.numbers[i];
    return true;
  }
  return false;
}

}  // namespace
}  // namespace kelvra
