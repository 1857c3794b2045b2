/* The service writes baseline, Huffman-coded JPEG files only. Defining
   libjpeg's encoder modules for the progressive and the arithmetic-coded
   modes here keeps their code (and a 64 KB table) out of the statically
   linked service. Should those modes ever be asked for, libjpeg fails with
   its own "omitted at compile time" error, as a library built without them
   does. */

/* jpeglib.h needs size_t and FILE declared first. */
/* clang-format off */
#include <stdio.h>
#include <jerror.h>
#include <jpeglib.h>
/* clang-format on */

void jinit_phuff_encoder(j_compress_ptr cinfo);
void jinit_arith_encoder(j_compress_ptr cinfo);

void jinit_phuff_encoder(j_compress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }

void jinit_arith_encoder(j_compress_ptr cinfo) { ERREXIT(cinfo, JERR_NOT_COMPILED); }
