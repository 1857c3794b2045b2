// The built service, linked as it is installed, draws a chart that decodes:
// the JPEG encoder inside the executable is the one that matters here.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <signal.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/blackbox_support.h"

namespace kelvra {
namespace {

using testing_support::ChildProcess;
using testing_support::ProgramDirectory;
using testing_support::WaitFor;

struct DecodeErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->jump, 1);
}

struct Picture {
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
};

// Decodes every row; false when libjpeg cannot. Only plain data in this
// frame: libjpeg's errors jump back into it.
bool Decode(const std::string& bytes, Picture* out) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JumpBack;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  out->progressive = cinfo.progressive_mode;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

TEST(BlackBox, TheServiceDrawsABaselineChartThatDecodes) {
  ProgramDirectory dir;
  dir.Write("Kelvra.dat", "Drive:C\r\nSyslog:\r\nSyslogTrap:7\r\n");
  // Two differing figures give the chart a scale from the first pass on.
  dir.Write("C.log", "0-40,000,000,000\r\n1-50,000,000,000\r\n");
  ChildProcess service(dir.executable(), {}, dir.path(),
                       {{"KELVRA_REGISTRY_ROOT", dir.File("registry")}}, dir.path());
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("WOLTRAX-", 0) == 0 && dir.Read(name).find(",71003,") != std::string::npos)
            return true;
        }
        return false;
      },
      15000));
  service.Signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(service.WaitExit(5000, &status));

  Picture picture;
  ASSERT_TRUE(Decode(dir.Read("C.jpg"), &picture));
  EXPECT_EQ(picture.width, 500);
  EXPECT_EQ(picture.height, 135);
  EXPECT_EQ(picture.components, 3);
  EXPECT_FALSE(picture.progressive);
}

}  // namespace
}  // namespace kelvra
