/*
 * Decodes JPEG bytes for tests through libjpeg's in-memory source, always into RGB. DecodeInto
 * does the work. Any libjpeg error jumps back to its setjmp point, which destroys the decoder and
 * returns false. DecodeJpeg wraps DecodeInto and records that result in Decoded::ok.
 */
#include "tests/jpeg_decoding.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace kelvra {
namespace testing_support {
namespace {

// pub must stay the first member: libjpeg hands back only the jpeg_error_mgr pointer, and JumpBack
// casts it to the whole struct.
struct DecodeErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces error_exit, which libjpeg expects never to return; longjmp leaves through DecodeInto's
// setjmp instead.
[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->jump, 1);
}

// Only plain data in this frame: libjpeg's errors jump back into it.
bool DecodeInto(const std::string& bytes, Decoded* out) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JumpBack;
  // setjmp returns 0 when first called; a nonzero return means a libjpeg error jumped back here.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  out->width = static_cast<int>(cinfo.image_width);
  out->height = static_cast<int>(cinfo.image_height);
  out->components = cinfo.num_components;
  out->progressive = cinfo.progressive_mode;
  // Asking for RGB output makes every row width times 3 bytes, whatever the file's own component
  // count.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // For example, a 4x2 image needs 4 * 2 * 3 = 24 bytes.
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Row r starts at r * width * 3; for width 4, row 1 starts at byte 12.
    JSAMPROW row = out->rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Decoded DecodeJpeg(const std::string& bytes) {
  Decoded decoded;
  // On failure, width, height and the other fields may already hold values read from the header.
  decoded.ok = DecodeInto(bytes, &decoded);
  return decoded;
}

}  // namespace testing_support
}  // namespace kelvra
