/*
 * Joins a source of reconstructed rows to the BMP writer: the source allocates its memory first,
 * and only then does the writer pull rows from it, so a failed allocation returns before the sink
 * is touched.
 */
#include "picture_files/picture_file.h"

#include "picture_files/bmp_writer.h"

namespace kit {

Status write_bare_picture(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                          const PictureGeometry& geometry, size_t chunk_bytes)
{
    PictureRows rows(block, geometry);
    if (const Error error = rows.allocate(); error != Error::none)
        return error;
    // The length is the block's whole expanded length, not width * height * bytes_per_pixel, so
    // that bytes past the last row reach the file too.
    return write_bmp_rows(sink, path, rows, block.expanded_length, geometry.width, geometry.height, geometry.bytes_per_pixel,
                          chunk_bytes);
}

Status place_on_canvas(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                       const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes,
                       size_t chunk_bytes)
{
    uint64_t canvas_bytes = 0;
    // Checked before any allocation; canvas_bytes then becomes the writer's length.
    if (const Error error = canvas_size(placement, geometry.bytes_per_pixel, max_canvas_bytes, canvas_bytes);
        error != Error::none)
        return error;
    CanvasRows rows(block, geometry, placement, chunk_bytes);
    if (const Error error = rows.allocate(); error != Error::none)
        return error;
    // The canvas's rows fit in 32 bits: canvas_size checked them padded.
    return write_bmp_rows(sink, path, rows, uint32_t(canvas_bytes), placement.canvas_width, placement.canvas_height,
                          geometry.bytes_per_pixel, chunk_bytes);
}

} // namespace kit
