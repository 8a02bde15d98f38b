/*
 * Turns a checked block into a PNG file, reconstructing rows from the bottom up and storing them
 * from the top down. A bare picture is rebuilt directly in a PngPicture. A canvas is either held
 * whole in the same way or, when it is large and mostly empty, made row by row by stream_canvas
 * from its visible part. On each path the picture's rows are finished before release_streams
 * resets the block's streams, and the file is written after that, so a successful call leaves the
 * block without them.
 */
#include "picture_files/png_output.h"

#include <cstring>

#include "picture_files/png_writer.h"
#include "decode/alpha_rule.h"
#include "decode/rows.h"

namespace kit {

namespace {

// The streams are no longer needed once every row is made.
void release_streams(CheckedBlock& block)
{
    // Each caller ends the scope of its row source first, so no reader of the block outlives the
    // streams.
    block.data.reset();
    block.control.reset();
    block.runs.reset();
}

// The canvas made a row at a time from the part of the picture on it, which
// alone is held: the picture's rows come bottom row first, the file's top
// row first.
Status stream_canvas(OutputSink& sink, const std::string& path, CheckedBlock& block, const PictureGeometry& geometry,
                     const Placement& placement, const CanvasClip& clip)
{
    const size_t pixel = geometry.bytes_per_pixel;
    // Byte offsets within a canvas row: with 4-byte pixels, columns 10 to 30 give left 40 and
    // part_bytes 80.
    const size_t left = size_t(clip.left) * pixel, part_bytes = size_t(clip.right - clip.left) * pixel;
    const uint32_t part_rows = clip.end_visible_row - clip.first_visible_row;
    // The part, top row first.
    ByteBuffer part;
    bool alpha = false;
    if (!clip.empty()) {
        if (!part.allocate(part_bytes * part_rows))
            return Error::out_of_memory;
        PictureRows rows(block, geometry);
        if (const Error error = rows.allocate(); error != Error::none)
            return error;
        // Ends at end_visible_row, as later rows do not show. Rows before first_visible_row still
        // count, because each row is built on the one below it.
        RowBatches picture_rows(rows, size_t(geometry.width) * pixel, clip.end_visible_row);
        if (!picture_rows.allocate())
            return Error::out_of_memory;
        const size_t from = size_t(clip.picture_left) * pixel;
        // Turns the part over: with visible rows 2 to 5 (5 excluded), row 2 goes to part row 2 and
        // row 4 to part row 0.
        for (uint32_t i = clip.first_visible_row; i < clip.end_visible_row; ++i)
            std::memcpy(part.data() + size_t(clip.end_visible_row - 1 - i) * part_bytes, picture_rows.row(i) + from,
                        part_bytes);
        // Judged on the visible pixels alone, and needed before stream.begin.
        alpha = carries_alpha(part.data(), part_bytes, clip.right - clip.left, part_rows, geometry.bytes_per_pixel);
    }
    // Done before the PNG stream is begun, so that the two are not held together.
    release_streams(block);

    PngRowStream stream;
    if (const Error error = stream.begin(placement.canvas_width, placement.canvas_height, geometry.bytes_per_pixel,
                                         alpha);
        error != Error::none)
        return error;
    ByteBuffer row;
    if (!row.allocate(stream.row_bytes()))
        return Error::out_of_memory;
    // Bytes outside the part's columns are never written again, so this is what leaves them zero
    // in each canvas row.
    std::memset(row.data(), 0, row.size());
    // Canvas row y from the top shows part row y - top.
    const int64_t top = int64_t(placement.canvas_height) - clip.first_row - clip.end_visible_row;
    for (uint32_t y = 0; y < placement.canvas_height; ++y) {
        // Signed, as rows above the part come out negative. With canvas height 100, first_row 10
        // and end_visible_row 50, top is 40: y = 40 shows part row 0 and y = 39 gives -1.
        const int64_t part_row = int64_t(y) - top;
        const bool crossed = !clip.empty() && part_row >= 0 && part_row < part_rows;
        // One buffer serves all rows. The first row after the part clears the part's columns once,
        // and later rows find them still zero.
        if (crossed)
            std::memcpy(row.data() + left, part.data() + size_t(part_row) * part_bytes, part_bytes);
        else if (!clip.empty() && part_row == part_rows)
            std::memset(row.data() + left, 0, part_bytes);
        if (const Error error = stream.add_row(row.data()); error != Error::none)
            return error;
    }
    return stream.finish(sink, path);
}

} // namespace

Status write_bare_picture_png(OutputSink& sink, const std::string& path, CheckedBlock& block,
                              const PictureGeometry& geometry)
{
    PngPicture picture;
    if (const Error error = picture.allocate(geometry.width, geometry.height, geometry.bytes_per_pixel);
        error != Error::none)
        return error;
    {
        // Each row straight into its place, the file's rows top row first;
        // every row adds the one below it, given as above.
        PictureRows rows(block, geometry);
        if (const Error error = rows.allocate(); error != Error::none)
            return error;
        const uint32_t height = geometry.height;
        // With height 3, i = 1 fills picture row 1 and is given row 2, finished just before. The
        // bottom row has none below it and gets null.
        for (uint32_t i = 0; i < height; ++i)
            rows.next_rows(picture.row(height - 1 - i), picture.stride(), 1,
                           i == 0 ? nullptr : picture.row(height - i));
    }
    release_streams(block);
    return picture.write(sink, path);
}

Status place_on_canvas_png(OutputSink& sink, const std::string& path, CheckedBlock& block,
                           const PictureGeometry& geometry, const Placement& placement, uint64_t max_canvas_bytes)
{
    uint64_t canvas_bytes = 0;
    if (const Error error = canvas_size(placement, geometry.bytes_per_pixel, max_canvas_bytes, canvas_bytes);
        error != Error::none)
        return error;
    const CanvasClip clip = clip_to_canvas(geometry.width, geometry.height, placement);
    // The first factor is widened so that the products are worked out in 64 bits.
    const uint64_t part_bytes =
        uint64_t(clip.right - clip.left) * geometry.bytes_per_pixel * (clip.end_visible_row - clip.first_visible_row);
    // Streaming needs both conditions. On a canvas of 100 MB that passes the limit, a part of 30
    // MB is streamed (100 > 60), while one of 60 MB is not (100 < 120), as holding the canvas then
    // costs less than twice the part.
    if (canvas_bytes > PNG_HELD_CANVAS_BYTES && canvas_bytes > 2 * part_bytes)
        return stream_canvas(sink, path, block, geometry, placement, clip);

    PngPicture canvas;
    if (const Error error = canvas.allocate(placement.canvas_width, placement.canvas_height, geometry.bytes_per_pixel);
        error != Error::none)
        return error;
    {
        // The canvas rows come bottom row first, the file's top row first.
        CanvasRows rows(block, geometry, placement);
        if (const Error error = rows.allocate(); error != Error::none)
            return error;
        RowBatches batches(rows, canvas.row_bytes(), placement.canvas_height);
        if (!batches.allocate())
            return Error::out_of_memory;
        const uint32_t height = placement.canvas_height;
        for (uint32_t i = 0; i < height; ++i)
            std::memcpy(canvas.row(height - 1 - i), batches.row(i), canvas.row_bytes());
    }
    release_streams(block);
    return canvas.write(sink, path);
}

} // namespace kit
