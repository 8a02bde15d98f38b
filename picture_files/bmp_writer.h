// Uncompressed Windows BMP files.
//
// A file is a 14-byte file header, the 40-byte info header, a palette for
// 1-byte pixels (4-byte entries: blue, green, red, 0) and the pixel rows,
// bottom row first, each padded with zero bytes to a multiple of 4. All
// numbers are little-endian.
//
//   file header  0 "BM"  2 file size  6 reserved (0)  10 offset of the pixels
//   info header 14 40    18 width     22 height (positive: bottom-up)
//               26 planes (1)  28 bits per pixel  30 compression (0)
//               34..53 image size, resolutions, colour counts (all 0)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "decode/image_block.h"
#include "decode/rows.h"
#include "output/output_sink.h"

namespace kit {

// The caller's rows run top-down.
constexpr uint32_t BMP_FLIP_ROWS = 1;
// Exchange bytes 0 and 2 of every pixel of 3 or more bytes.
constexpr uint32_t BMP_SWAP_RED_BLUE = 2;
// The caller's rows are width * bytes_per_pixel bytes apart, not padded.
constexpr uint32_t BMP_UNPADDED_ROWS = 4;
// Reverse every palette entry and the first four bytes of every pixel of
// 4 or more bytes.
constexpr uint32_t BMP_REVERSE_PIXEL_BYTES = 8;

constexpr uint32_t BMP_HEADERS_SIZE = 14 + 40;
static_assert(BMP_HEADERS_SIZE + MAX_PADDED_ROWS_BYTES == UINT32_MAX, "the rows that a file holds behind its headers");

// Writes pixels as a BMP file at path through sink. palette_entries 0 means
// a full palette of 256 entries; palette may be null for the grey ramp.
//
// Without flags, rows that are a multiple of 4 bytes long go to the file
// byte for byte, length bytes in all; shorter rows are padded, and bytes
// past the last row follow the padded rows unchanged. With flags, the rows
// are rebuilt in the file's layout from height rows of pixels.
//
//   pixels_shorter_than_rows  pixels do not hold the rows that the flags ask for
//   bmp_too_large             the file would pass the 32-bit size field
//   out_of_memory, open_failed, write_failed
Status write_bmp_with_palette(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length,
                              uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t palette_entries,
                              const uint8_t* palette, uint32_t flags);

// The same with the grey palette.
Status write_bmp(OutputSink& sink, const std::string& path, const uint8_t* pixels, uint32_t length, uint32_t width,
                 uint32_t height, uint32_t bytes_per_pixel, uint32_t flags);

// Writes the file that write_bmp without flags makes of length bytes of
// pixels, with the same checks and errors, taking the rows and the bytes
// past them from rows, so that the picture is never held whole. The rows
// are produced straight into the buffer that goes to the file, which is
// written in pieces of chunk_bytes that begin at multiples of chunk_bytes
// in the file.
Status write_bmp_rows(OutputSink& sink, const std::string& path, RowSource& rows, uint32_t length, uint32_t width,
                      uint32_t height, uint32_t bytes_per_pixel, size_t chunk_bytes = ROW_CHUNK_BYTES);

} // namespace kit
