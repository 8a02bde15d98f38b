// The BMP file of a decoded picture: at its own size (edition 1.04), or
// placed on its frame's canvas (edition 1.03, decode/canvas.h). Either way
// the rows go to the file as they are reconstructed, neither the picture
// nor the canvas held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "decode/canvas.h"
#include "decode/image_block.h"
#include "decode/rows.h"
#include "output/output_sink.h"

namespace kit {

// Writes the picture of a checked block as the BMP file of its own size:
// all T bytes, the rows padded, the bytes past them as they are. The rows
// are reconstructed about chunk_bytes at a time on their way to the file.
// Errors of write_bmp_rows.
Status write_bare_picture(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                          const PictureGeometry& geometry, size_t chunk_bytes = ROW_CHUNK_BYTES);

// Writes the picture of a checked block placed on its canvas, as the BMP
// file that write_bmp without flags makes of the whole canvas, bottom row
// first, from the canvas rows of CanvasRows, about chunk_bytes at a time.
//   picture_size_overflows  the canvas's padded rows would not fit in 32 bits
//   too_large               the canvas passes max_canvas_bytes
//   the errors of write_bmp_rows
Status place_on_canvas(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                       const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes,
                       size_t chunk_bytes = ROW_CHUNK_BYTES);

} // namespace kit
