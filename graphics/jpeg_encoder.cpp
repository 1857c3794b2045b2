#include "graphics/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "common/errors.h"
#include "graphics/canvas.h"
#include "os/env.h"

namespace kelvra {

// Grants the libjpeg callbacks access to a JpegBuffer's storage.
struct JpegBufferAccess {
  static unsigned char*& Data(JpegBuffer& b) { return b.data_; }
  static size_t& Capacity(JpegBuffer& b) { return b.capacity_; }
  static size_t& Size(JpegBuffer& b) { return b.size_; }
};

namespace {

constexpr int kJpegQuality = 90;
constexpr size_t kInitialCapacity = 64 * 1024;

// libjpeg's error handler would print and exit(); this one keeps the
// message and jumps back to the compression call instead.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are not worth a line on standard error in an unattended service.
void IgnoreMessage(j_common_ptr) {}

// A destination that writes into a JpegBuffer, doubling it when full.
// Failures go through error_exit, never through C++ exceptions, since they
// are raised inside libjpeg's C frames.
struct BufferDestination {
  jpeg_destination_mgr pub;
  JpegBuffer* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(cinfo->dest);
  unsigned char*& data = JpegBufferAccess::Data(*dest->buffer);
  size_t& capacity = JpegBufferAccess::Capacity(*dest->buffer);
  if (data == nullptr) {
    data = static_cast<unsigned char*>(std::malloc(kInitialCapacity));
    if (data == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    capacity = kInitialCapacity;
  }
  dest->pub.next_output_byte = data;
  dest->pub.free_in_buffer = capacity;
}

boolean GrowDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(cinfo->dest);
  unsigned char*& data = JpegBufferAccess::Data(*dest->buffer);
  size_t& capacity = JpegBufferAccess::Capacity(*dest->buffer);
  // libjpeg calls this only when the whole buffer is used.
  auto* grown = static_cast<unsigned char*>(std::realloc(data, capacity * 2));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  data = grown;
  dest->pub.next_output_byte = data + capacity;
  dest->pub.free_in_buffer = capacity;
  capacity *= 2;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(cinfo->dest);
  JpegBufferAccess::Size(*dest->buffer) =
      JpegBufferAccess::Capacity(*dest->buffer) - dest->pub.free_in_buffer;
}

// The palette in RGB bytes: one pixel as R, G, B, 0 and eight pixels of
// one colour as 24 bytes.
struct PaletteBytes {
  uint32_t pixel[256];
  uint8_t eight[256][24];
};

const PaletteBytes& PaletteBytesTable() {
  static const PaletteBytes table = [] {
    PaletteBytes bytes{};
    for (int i = 0; i < 256; ++i) {
      const Color c = Bitmap::PaletteColor(static_cast<uint8_t>(i));
      const uint8_t rgb[4] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                              static_cast<uint8_t>(c), 0};
      std::memcpy(&bytes.pixel[i], rgb, 4);
      for (int k = 0; k < 8; ++k) std::memcpy(&bytes.eight[i][3 * k], rgb, 3);
    }
    return bytes;
  }();
  return table;
}

// libjpeg's conversion from RGB to YCbCr (jccolor.c): 16-bit fixed point
// with its constants and rounding, the same in its C and SIMD forms.
constexpr int kScaleBits = 16;
constexpr int32_t kOneHalf = int32_t{1} << (kScaleBits - 1);
constexpr int32_t kCbCrOffset = int32_t{128} << kScaleBits;
constexpr int32_t Fix(double x) { return static_cast<int32_t>(x * (1 << kScaleBits) + 0.5); }

// The palette in the values libjpeg makes of its colours: Y, and Cb and Cr
// side by side in one word (Cb in the low half), so that four pixels'
// chroma adds up in one sum.
struct PaletteYcc {
  uint8_t y[256];
  uint32_t cbcr[256];
};

const PaletteYcc& PaletteYccTable() {
  static const PaletteYcc table = [] {
    PaletteYcc ycc{};
    for (int i = 0; i < 256; ++i) {
      const Color c = Bitmap::PaletteColor(static_cast<uint8_t>(i));
      const int32_t r = static_cast<uint8_t>(c >> 16);
      const int32_t g = static_cast<uint8_t>(c >> 8);
      const int32_t b = static_cast<uint8_t>(c);
      ycc.y[i] = static_cast<uint8_t>(
          (Fix(0.29900) * r + Fix(0.58700) * g + Fix(0.11400) * b + kOneHalf) >> kScaleBits);
      const int32_t cb =
          (-Fix(0.16874) * r - Fix(0.33126) * g + Fix(0.5) * b + kCbCrOffset + kOneHalf - 1) >>
          kScaleBits;
      const int32_t cr =
          (Fix(0.5) * r - Fix(0.41869) * g - Fix(0.08131) * b + kCbCrOffset + kOneHalf - 1) >>
          kScaleBits;
      ycc.cbcr[i] = static_cast<uint32_t>(cb) | static_cast<uint32_t>(cr) << 16;
    }
    return ycc;
  }();
  return table;
}

// Writes count pixels of palette indices as RGB bytes. Blocks of eight
// pixels; a block of one colour, common in a picture of plain areas, takes
// its 24 bytes ready made. A pixel alone is written as four bytes, the
// fourth overwritten by the next pixel (one store instead of three), so the
// last pixel is left for the tail.
void ExpandRow(const PaletteBytes& palette, const uint8_t* source, int count, uint8_t* target) {
  if (count <= 0) return;
  const size_t pixel_count = static_cast<size_t>(count);
  size_t i = 0;
  for (; i + 9 <= pixel_count; i += 8, target += 24) {
    uint64_t block;
    std::memcpy(&block, source + i, 8);
    if (block == (block & 0xFF) * 0x0101010101010101ULL) {
      std::memcpy(target, palette.eight[block & 0xFF], 24);
    } else {
      for (int k = 0; k < 8; ++k) std::memcpy(target + 3 * k, &palette.pixel[source[i + k]], 4);
    }
  }
  for (; i + 1 < pixel_count; ++i, target += 3) std::memcpy(target, &palette.pixel[source[i]], 4);
  std::memcpy(target, &palette.pixel[source[pixel_count - 1]], 3);
}

// Where the compression takes its rows from: RGB rows, or palette rows.
struct RowSource {
  const uint8_t* pixels;
  int width;
  int height;
  bool palette;
};

constexpr uint64_t kEveryByte = 0x0101010101010101ULL;

uint64_t Load8(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  return value;
}

// Hands libjpeg the palette rows as the planes it would make of their RGB
// pixels itself (jccolor.c, jcsample.c, jcprepct.c), so that it skips its
// conversion, downsampling and row copies and the file stays byte for byte
// the same: Y at full size, Cb and Cr as the mean of 2 x 2 pixels rounded
// with a bias of 1, 2, 1, 2... along the row, every plane widened to whole
// blocks by repeating the last column and lengthened by repeating the last
// row (of the picture, and of the chroma rows).
void WritePaletteRows(j_compress_ptr cinfo, const RowSource& source) {
  const PaletteYcc& ycc = PaletteYccTable();
  const int width = source.width;
  const int last_row = source.height - 1;
  const int last_chroma_row = (source.height + 1) / 2 - 1;
  const jpeg_component_info* comp = cinfo->comp_info;
  const int luma_rows = comp[0].v_samp_factor * DCTSIZE;
  const int chroma_rows = comp[1].v_samp_factor * DCTSIZE;
  const auto luma_width = static_cast<int>(comp[0].width_in_blocks * DCTSIZE);
  const auto chroma_width = static_cast<int>(comp[1].width_in_blocks * DCTSIZE);
  const auto common = reinterpret_cast<j_common_ptr>(cinfo);
  JSAMPARRAY planes[3] = {
      (*cinfo->mem->alloc_sarray)(common, JPOOL_IMAGE, static_cast<JDIMENSION>(luma_width),
                                  static_cast<JDIMENSION>(luma_rows)),
      (*cinfo->mem->alloc_sarray)(common, JPOOL_IMAGE, static_cast<JDIMENSION>(chroma_width),
                                  static_cast<JDIMENSION>(chroma_rows)),
      (*cinfo->mem->alloc_sarray)(common, JPOOL_IMAGE, static_cast<JDIMENSION>(chroma_width),
                                  static_cast<JDIMENSION>(chroma_rows))};
  const auto row_at = [&](int y) {
    return source.pixels + static_cast<size_t>(y < last_row ? y : last_row) * width;
  };
  // Chroma columns whose two pixels both lie inside the picture.
  const int inner_columns = width / 2;
  // The picture row and chroma row pair made last, and what they made: a
  // chart repeats most of a row in the next (bars, frame, plain areas), so
  // eight pixels that equal those above them take the samples made of those.
  // libjpeg only reads the planes, so the last rows of one call's planes
  // still hold their samples at the next.
  const uint8_t* previous_row = nullptr;
  JSAMPROW previous_y = nullptr;
  const uint8_t* previous_a = nullptr;
  const uint8_t* previous_b = nullptr;
  JSAMPROW previous_cb = nullptr;
  JSAMPROW previous_cr = nullptr;
  while (cinfo->next_scanline < cinfo->image_height) {
    const int top = static_cast<int>(cinfo->next_scanline);
    for (int r = 0; r < luma_rows; ++r) {
      const uint8_t* in = row_at(top + r);
      JSAMPROW out = planes[0][r];
      int x = 0;
      // Eight pixels of one colour, common in a picture of plain areas,
      // take one store.
      for (; x + 8 <= width; x += 8) {
        const uint64_t block = Load8(in + x);
        if (previous_row != nullptr && block == Load8(previous_row + x)) {
          std::memcpy(out + x, previous_y + x, 8);
        } else if (block == (block & 0xFF) * kEveryByte) {
          std::memset(out + x, ycc.y[block & 0xFF], 8);
        } else {
          for (int k = 0; k < 8; ++k) out[x + k] = ycc.y[in[x + k]];
        }
      }
      for (; x < width; ++x) out[x] = ycc.y[in[x]];
      std::memset(out + width, out[width - 1], static_cast<size_t>(luma_width - width));
      previous_row = in;
      previous_y = out;
    }
    for (int r = 0; r < chroma_rows; ++r) {
      int j = top / 2 + r;
      if (j > last_chroma_row) j = last_chroma_row;
      const uint8_t* a = row_at(2 * j);
      const uint8_t* b = row_at(2 * j + 1);
      JSAMPROW cb = planes[1][r];
      JSAMPROW cr = planes[2][r];
      int c = 0;
      // Two rows of eight pixels of one colour make four chroma values of
      // that colour: four equal values and a bias below 4 average to it.
      for (; 2 * c + 8 <= width; c += 4) {
        const uint64_t block = Load8(a + 2 * c);
        if (previous_a != nullptr && block == Load8(previous_a + 2 * c) &&
            Load8(b + 2 * c) == Load8(previous_b + 2 * c)) {
          std::memcpy(cb + c, previous_cb + c, 4);
          std::memcpy(cr + c, previous_cr + c, 4);
          continue;
        }
        if (block == (block & 0xFF) * kEveryByte && Load8(b + 2 * c) == block) {
          const uint32_t both = ycc.cbcr[block & 0xFF];
          std::memset(cb + c, static_cast<int>(both & 0xFF), 4);
          std::memset(cr + c, static_cast<int>(both >> 16), 4);
          continue;
        }
        for (int k = c; k < c + 4; ++k) {
          const int x0 = 2 * k;
          const uint32_t sum =
              ycc.cbcr[a[x0]] + ycc.cbcr[a[x0 + 1]] + ycc.cbcr[b[x0]] + ycc.cbcr[b[x0 + 1]];
          const uint32_t bias = 1u + static_cast<uint32_t>(k & 1);
          cb[k] = static_cast<JSAMPLE>(((sum & 0xFFFFu) + bias) >> 2);
          cr[k] = static_cast<JSAMPLE>(((sum >> 16) + bias) >> 2);
        }
      }
      for (; c < chroma_width; ++c) {
        int x0 = 2 * c;
        int x1 = x0 + 1;
        if (c >= inner_columns) {
          if (x0 > width - 1) x0 = width - 1;
          if (x1 > width - 1) x1 = width - 1;
        }
        const uint32_t sum = ycc.cbcr[a[x0]] + ycc.cbcr[a[x1]] + ycc.cbcr[b[x0]] + ycc.cbcr[b[x1]];
        const uint32_t bias = 1u + static_cast<uint32_t>(c & 1);
        cb[c] = static_cast<JSAMPLE>(((sum & 0xFFFFu) + bias) >> 2);
        cr[c] = static_cast<JSAMPLE>(((sum >> 16) + bias) >> 2);
      }
      previous_a = a;
      previous_b = b;
      previous_cb = cb;
      previous_cr = cr;
    }
    jpeg_write_raw_data(cinfo, planes, static_cast<JDIMENSION>(luma_rows));
  }
}

// Holds only plain data, so that the jump back from libjpeg skips no
// destructor. False with the message in errors->message on failure.
bool Compress(const RowSource& source, BufferDestination* dest, ErrorManager* errors) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors->pub);
  errors->pub.error_exit = JumpOnError;
  errors->pub.output_message = IgnoreMessage;
  if (setjmp(errors->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = GrowDestination;
  dest->pub.term_destination = TermDestination;
  cinfo.dest = &dest->pub;

  const int width = source.width < 0 ? 0 : source.width;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(source.height < 0 ? 0 : source.height);
  cinfo.input_components = 3;
  // YCbCr in gives the same header and components as RGB in.
  cinfo.in_color_space = source.palette ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  cinfo.raw_data_in = source.palette ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (source.palette) {
    WritePaletteRows(&cinfo, source);
  } else {
    const size_t stride = static_cast<size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
      // libjpeg reads the rows but its interface is not const.
      JSAMPROW row = const_cast<JSAMPROW>(source.pixels + cinfo.next_scanline * stride);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

void CompressRows(const RowSource& source, JpegBuffer* out) {
  JpegBufferAccess::Size(*out) = 0;
  BufferDestination dest{};
  dest.buffer = out;
  ErrorManager errors{};
  if (!Compress(source, &dest, &errors)) {
    JpegBufferAccess::Size(*out) = 0;
    throw EInOutError(std::string("JPEG compression failed: ") + errors.message);
  }
}

}  // namespace

JpegBuffer::~JpegBuffer() { std::free(data_); }

void CompressRgbToJpeg(const uint8_t* rgb, int width, int height, JpegBuffer* out) {
  CompressRows(RowSource{rgb, width, height, false}, out);
}

void PaletteRowToRgb(const uint8_t* indices, int count, uint8_t* rgb) {
  ExpandRow(PaletteBytesTable(), indices, count, rgb);
}

JpegEncoder::JpegEncoder() = default;
JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::Assign(const Bitmap& bitmap) { bitmap_ = &bitmap; }

void JpegEncoder::SaveToFile(const std::string& file_name) {
  if (bitmap_ == nullptr) throw EInOutError("No picture to save as " + file_name);
  // Kept like the chart's bitmap: freed at every pass, its pages went back
  // to the system with libjpeg's (the heap's top is trimmed) and had to be
  // mapped and zeroed again at the next pass, which cost more than all the
  // pass's colour conversion. Same size every pass, so the memory stays flat.
  thread_local JpegBuffer jpeg;
  CompressRows(RowSource{bitmap_->Pixels(), bitmap_->Width(), bitmap_->Height(), true}, &jpeg);
  const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  // The chart is published (a web server shows it), so it is readable by all.
  if (!GetEnv()->ReplacePublishedFile(file_name, bytes))
    throw EInOutError("Cannot write the file " + file_name);
}

}  // namespace kelvra
