/*
 * Turns the streams of a walked item into RGBA pixels in steps, so that the inflation can happen
 * between the calls. A picture takes four calls in order: control_stream, take_control_stream,
 * data_stream and picture_pixels, with CheckedBlock carrying the control bytes and the expanded
 * length from one to the next. An alpha map has one stream and needs only alpha_map_stream and
 * alpha_map_pixels. Failures come back as an Error.
 */
#include "web/picture_source.h"

#include <algorithm>
#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <memory>

#include "containers/pixel_formats.h"
#include "decode/alpha_rule.h"
#include "decode/canvas.h"
#include "decode/rows.h"

namespace kit {

namespace {

// One row of count pixels of the picture's depth to RGBA, as the library
// converts them; 4-byte pixels, the most common, four at a time.
void row_to_rgba(const uint8_t* in, uint8_t* out, size_t count, uint32_t bytes_per_pixel)
{
    // Counts the pixels already converted, so the general conversion below takes over from there:
    // of 10 four-byte pixels the vector loop does 8 and leaves 2. At other depths, or without
    // SIMD, it stays 0 and the whole row goes through convert_pixels.
    size_t done = 0;
#ifdef __wasm_simd128__
    if (bytes_per_pixel == 4) {
        // Blue and red change places.
        for (; done + 4 <= count; done += 4) {
            const v128_t bgra = wasm_v128_load(in + 4 * done);
            wasm_v128_store(out + 4 * done,
                            wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
        }
    }
#endif
    convert_pixels(in + done * bytes_per_pixel, count - done, bytes_per_pixel, PixelFormat::rgba8, out + 4 * done);
}

bool allocate_rgba(DecodedPixels& pixels, uint32_t width, uint32_t height)
{
    const uint64_t bytes = uint64_t(width) * height * 4;
    // Where size_t has 32 bits this refuses 2 GiB and more before the cast could cut the size:
    // 16384 x 16384 needs 1 GiB and may pass, 32768 x 32768 needs 4 GiB and may not.
    if (bytes > SIZE_MAX / 2 || !pixels.rgba.allocate(size_t(bytes)))
        return false;
    pixels.width = width;
    pixels.height = height;
    return true;
}

} // namespace

StreamRequest control_stream(const WalkItem& item)
{
    // The packed control stream follows the packed data directly: with content at 100 and 40 bytes
    // of packed data, it starts at 140.
    return {item.content_offset + item.sizes.data_packed_size, item.sizes.control_packed_size, item.sizes.control_size,
            CONTROL_HEAD_SIZE, true};
}

Error take_control_stream(CheckedBlock& block, ByteBuffer control, uint64_t max_picture_bytes)
{
    block.control = std::move(control);
    return read_checked_expanded_length(block.control, max_picture_bytes, block.expanded_length);
}

StreamRequest data_stream(const WalkItem& item, const CheckedBlock& block)
{
    // Needs the expanded length that take_control_stream stored in the block.
    return {item.content_offset, item.sizes.data_packed_size, item.sizes.data_size, block.expanded_length};
}

Error picture_pixels(CheckedBlock& block, ByteBuffer data, const WalkItem& item, bool on_canvas,
                     uint64_t max_picture_bytes, DecodedPixels& pixels)
{
    const PictureGeometry& geometry = item.geometry;
    block.data = std::move(data);
    if (const Error error = check_image_block(geometry, max_picture_bytes, block); error != Error::none)
        return error;
    const uint32_t pixel = geometry.bytes_per_pixel;
    uint32_t width = geometry.width;
    uint32_t height = geometry.height;
    PictureRows picture(block, geometry);
    std::unique_ptr<CanvasRows> canvas;
    // Points at either source of rows; the canvas must therefore live until the last row is read.
    RowSource* rows = &picture;
    Error error = Error::none;
    if (on_canvas) {
        uint64_t canvas_bytes = 0;
        if ((error = canvas_size(item.placement, pixel, max_picture_bytes, canvas_bytes)) != Error::none)
            return error;
        canvas = std::make_unique<CanvasRows>(block, geometry, item.placement);
        error = canvas->allocate();
        rows = canvas.get();
        width = item.placement.canvas_width;
        height = item.placement.canvas_height;
    } else {
        error = picture.allocate();
    }
    if (error != Error::none)
        return error;
    if (!allocate_rgba(pixels, width, height))
        return Error::out_of_memory;
    const size_t row_bytes = size_t(width) * pixel;
    // A picture of 0 x 6 has no rows to fetch, yet its block has been checked by now.
    if (row_bytes != 0 && height != 0) {
        // Bottom row first from the decoder, top row first in the output.
        RowBatches batches(*rows, row_bytes, height);
        if (!batches.allocate())
            return Error::out_of_memory;
        for (uint32_t i = 0; i < height; ++i)
            row_to_rgba(batches.row(i), pixels.rgba.data() + size_t(height - 1 - i) * width * 4, width, pixel);
    }
    // The kit's rule, as in the PNG files and the library's RGBA8.
    apply_alpha_rule(pixels.rgba.data(), size_t(width) * 4, width, height, pixel);
    return Error::none;
}

StreamRequest alpha_map_stream(const WalkItem& item)
{
    return {item.content_offset, item.packed_size, item.declared_size,
            uint64_t(item.geometry.width) * item.geometry.height};
}

Error alpha_map_pixels(const WalkItem& item, ByteBuffer map, DecodedPixels& pixels)
{
    const uint32_t width = item.geometry.width;
    const uint32_t height = item.geometry.height;
    const uint64_t map_bytes = uint64_t(width) * height;
    // A longer map passes, and its surplus bytes are not read.
    if (map.size() < map_bytes)
        return Error::alpha_map_too_short;
    if (!allocate_rgba(pixels, width, height))
        return Error::out_of_memory;
    // The map is top row first already; grey, opaque.
    row_to_rgba(map.data(), pixels.rgba.data(), size_t(map_bytes), 1);
    return Error::none;
}

Error zt_entry_result(Error inflation, const ZtEntryHeader& header, uint64_t max_entry_bytes)
{
    const uint64_t declared_size = std::min<uint64_t>(header.unpacked_size, max_entry_bytes);
    // Exceeding a size that was lowered to the limit means the entry is too large, not that its
    // header is wrong. With a limit of 1000, a header of 3000 gives too_large, while one of 500
    // keeps the inflation's error.
    if (inflation == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    return inflation;
}

} // namespace kit
