#include "fuzz/fuzz_support.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace kelvra {
namespace fuzzing {

MemoryEnv::MemoryEnv() : EnvWrapper(DefaultEnv()) { now = EncodeDateTime(2017, 4, 18, 15, 38, 2); }

bool MemoryEnv::AppendToFile(const std::string& name, std::string_view data) {
  if (name.empty()) return false;
  files[name].append(data);
  return true;
}

bool MemoryEnv::ReadFile(const std::string& name, std::string* contents) {
  const auto it = files.find(name);
  if (it == files.end()) return false;
  *contents = it->second;
  return true;
}

bool MemoryEnv::ReplaceFile(const std::string& name, std::string_view data) {
  if (name.empty()) return false;
  files[name] = std::string(data);
  return true;
}

std::vector<std::string> MemoryEnv::FindFiles(const std::string& directory,
                                              const std::string& prefix,
                                              const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& [name, contents] : files) {
    if (name.compare(0, directory.size(), directory) != 0) continue;
    const std::string bare = name.substr(directory.size());
    if (bare.size() < prefix.size() || bare.size() < extension.size()) continue;
    if (strncasecmp(bare.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    if (strcasecmp(bare.c_str() + bare.size() - extension.size(), extension.c_str()) != 0) continue;
    names.push_back(bare);
  }
  return names;
}

bool MemoryEnv::SendDatagram(uint32_t, uint16_t, std::string_view payload) {
  datagrams.emplace_back(payload);
  return true;
}

std::unique_ptr<DatagramSocket> MemoryEnv::OpenDatagramSocket() {
  class KeptSocket final : public DatagramSocket {
   public:
    explicit KeptSocket(MemoryEnv* env) : env_(env) {}
    bool SendTo(uint32_t address, uint16_t port, std::string_view payload) override {
      return env_->SendDatagram(address, port, payload);
    }

   private:
    MemoryEnv* env_;
  };
  return std::make_unique<KeptSocket>(this);
}

MemoryEnv& Memory() {
  static MemoryEnv* env = [] {
    auto* created = new MemoryEnv();
    SetEnvForTesting(created);
    return created;
  }();
  return *env;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

bool IsShortCleanMessage(std::string_view message, size_t max_bytes) {
  if (message.size() > max_bytes) return false;
  for (const char c : message) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace fuzzing
}  // namespace kelvra
