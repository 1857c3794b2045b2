#pragma once
// The check pass's JPEG encoder: saves a palette bitmap as a baseline,
// full-colour JPEG of quality 90 through libjpeg, handing libjpeg the
// planes it would make of the palette's colours (the same file as from the
// RGB picture).

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvra {

class Bitmap;

// Compressed JPEG bytes in a buffer that grows as needed and is kept for the
// next compression.
class JpegBuffer {
 public:
  JpegBuffer() = default;
  ~JpegBuffer();
  JpegBuffer(const JpegBuffer&) = delete;
  JpegBuffer& operator=(const JpegBuffer&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  friend struct JpegBufferAccess;
  unsigned char* data_ = nullptr;  // from malloc: libjpeg's callbacks grow it
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Compresses width x height RGB pixels (three bytes each, rows top down, no
// padding) into out, replacing what it held: quality 90, full colour,
// baseline, libjpeg's other defaults. Raises EInOutError with libjpeg's
// message when libjpeg fails (an empty picture, no memory); out is then
// empty.
void CompressRgbToJpeg(const uint8_t* rgb, int width, int height, JpegBuffer* out);

// Writes count palette indices as count RGB pixels (three bytes each) into
// rgb, which holds at least 3 * count bytes.
void PaletteRowToRgb(const uint8_t* indices, int count, uint8_t* rgb);

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Takes the bitmap to save. No copy is made: the bitmap must stay alive
  // and unchanged until SaveToFile has returned.
  void Assign(const Bitmap& bitmap);
  // Compresses the assigned bitmap and writes it to the file whole (a
  // temporary file renamed over the old one). Raises EInOutError when it
  // cannot, also when nothing (or an empty bitmap) was assigned. Of the
  // compression it keeps only the buffer of the compressed bytes (one per
  // thread, as large as the largest picture needed), for the next call.
  void SaveToFile(const std::string& file_name);

 private:
  const Bitmap* bitmap_ = nullptr;
};

}  // namespace kelvra
