// Pictures as PNG files (picture_files/png_writer.h) instead of BMP files: the
// same pixels, the picture's rows alone. The bytes of the expanded
// sequence past the rows, which a BMP file of the bare picture keeps,
// have no place in a PNG file.
#pragma once

#include <string>

#include "base/error.h"
#include "decode/canvas.h"
#include "decode/image_block.h"
#include "output/output_sink.h"

namespace kit {

// Writes the picture of a checked block as a PNG file of its own size. The
// rows are reconstructed into the picture's place in the file's memory;
// the block's streams are released once they are, before the compression.
//   png_unfit, out_of_memory, open_failed, write_failed
Status write_bare_picture_png(OutputSink& sink, const std::string& path, CheckedBlock& block,
                              const PictureGeometry& geometry);

// A canvas of at most this many bytes, or of at most twice the part of the
// picture that lies on it, is held whole and compressed at once; a larger
// one is made a row at a time (PngRowStream), holding only that part of
// the picture, so that a canvas never costs much more memory than the
// picture's own pixels.
constexpr uint64_t PNG_HELD_CANVAS_BYTES = uint64_t(16) << 20;

// Writes the picture of a checked block placed on its canvas, the canvas
// rows of CanvasRows, as a PNG file: black outside the picture, which with
// 4-byte pixels is also transparent (all four bytes 0). Whether the canvas
// is RGBA or RGB is told by its own pixels, as for any picture
// (decode/alpha_rule.h).
//   picture_size_overflows, too_large   as for place_on_canvas
//   png_unfit, out_of_memory, open_failed, write_failed
Status place_on_canvas_png(OutputSink& sink, const std::string& path, CheckedBlock& block,
                           const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes);

} // namespace kit
