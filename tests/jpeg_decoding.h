#pragma once
// Decodes JPEG files in tests with libjpeg, the library that writes them.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {
namespace testing_support {

struct Decoded {
  bool ok = false;  // false when libjpeg cannot decode the bytes
  int width = 0;
  int height = 0;
  int components = 0;  // of the file, before conversion to RGB
  bool progressive = false;
  std::vector<uint8_t> rgb;  // every row, three bytes a pixel
};

Decoded DecodeJpeg(const std::string& bytes);

}  // namespace testing_support
}  // namespace kelvra
