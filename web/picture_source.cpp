#include "web/picture_source.h"

#include <algorithm>
#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include "converter/canvas.h"
#include "decode/image_block.h"
#include "decode/zero_runs.h"

namespace kit {

namespace {

// Bytes of control stream that the expansion of T bytes can read: the
// head, at most 1.5 bits for each byte of completed runs and one last code
// of up to 63 bits (as decode_image_block keeps).
constexpr uint64_t control_bytes_needed(uint64_t expanded_length) { return 32 + expanded_length / 4; }
constexpr uint32_t control_head_size = 8;

inline uint8_t widen_5_bits(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// One row of count pixels of the picture's depth to RGBA.
void row_to_rgba(const uint8_t* in, uint8_t* out, size_t count, uint32_t bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 1:
        for (size_t i = 0; i < count; ++i) {
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = in[i];
            out[4 * i + 3] = 255;
        }
        break;
    case 2:
        // 5-5-5, little-endian: red in bits 14-10, green 9-5, blue 4-0.
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = uint32_t(in[2 * i]) | uint32_t(in[2 * i + 1]) << 8;
            out[4 * i] = widen_5_bits((v >> 10) & 31);
            out[4 * i + 1] = widen_5_bits((v >> 5) & 31);
            out[4 * i + 2] = widen_5_bits(v & 31);
            out[4 * i + 3] = 255;
        }
        break;
    case 3:
        for (size_t i = 0; i < count; ++i) {
            out[4 * i] = in[3 * i + 2];
            out[4 * i + 1] = in[3 * i + 1];
            out[4 * i + 2] = in[3 * i];
            out[4 * i + 3] = 255;
        }
        break;
    default: {
        size_t i = 0;
#ifdef __wasm_simd128__
        // Four pixels at a time: blue and red change places.
        for (; i + 4 <= count; i += 4) {
            const v128_t bgra = wasm_v128_load(in + 4 * i);
            wasm_v128_store(out + 4 * i, wasm_i8x16_shuffle(bgra, bgra, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
        }
#endif
        for (; i < count; ++i) {
            out[4 * i] = in[4 * i + 2];
            out[4 * i + 1] = in[4 * i + 1];
            out[4 * i + 2] = in[4 * i];
            out[4 * i + 3] = in[4 * i + 3];
        }
        break;
    }
    }
}

// A 4-byte picture whose fourth bytes are all 0 carries no alpha: opaque.
void make_opaque_without_alpha(uint8_t* rgba, size_t pixels)
{
    size_t i = 0;
#ifdef __wasm_simd128__
    v128_t seen = wasm_i32x4_splat(0);
    for (; i + 4 <= pixels; i += 4)
        seen = wasm_v128_or(seen, wasm_v128_load(rgba + 4 * i));
    if (wasm_v128_any_true(wasm_v128_and(seen, wasm_i32x4_splat(int32_t(0xFF000000)))))
        return;
#endif
    uint8_t any = 0;
    for (; i < pixels; ++i)
        any |= rgba[4 * i + 3];
    if (any)
        return;
    for (size_t i = 0; i < pixels; ++i)
        rgba[4 * i + 3] = 255;
}

bool allocate_rgba(DecodedPixels& pixels, uint32_t width, uint32_t height)
{
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (bytes > SIZE_MAX / 2 || !pixels.rgba.allocate(size_t(bytes)))
        return false;
    pixels.width = width;
    pixels.height = height;
    return true;
}

} // namespace

Error check_before_inflation(const WalkItem& item, uint64_t max_picture_bytes)
{
    uint64_t rows_bytes = 0;
    Error error = picture_row_bytes(item.geometry, rows_bytes);
    if (error == Error::none && rows_bytes > max_picture_bytes)
        error = Error::too_large;
    return error;
}

StreamRequest control_stream(const WalkItem& item)
{
    return {item.content_offset + item.sizes.data_packed_size, item.sizes.control_packed_size, item.sizes.control_size, 0};
}

uint64_t control_keep(const uint8_t* head, uint32_t head_size, uint64_t max_picture_bytes)
{
    uint32_t expanded_length = 0;
    const bool head_read = read_expanded_length(head, std::min(head_size, control_head_size), expanded_length) == Error::none;
    return head_read && expanded_length <= max_picture_bytes ? control_bytes_needed(expanded_length) : control_head_size;
}

Error take_control_stream(PictureStreams& streams, ByteBuffer control, uint64_t max_picture_bytes)
{
    streams.control = std::move(control);
    uint32_t expanded_length = 0;
    if (const Error error = read_expanded_length(streams.control.data(), uint32_t(streams.control.size()), expanded_length);
        error != Error::none)
        return error;
    if (expanded_length > max_picture_bytes)
        return Error::too_large;
    streams.expanded_length = expanded_length;
    return Error::none;
}

StreamRequest data_stream(const WalkItem& item, const PictureStreams& streams)
{
    return {item.content_offset, item.sizes.data_packed_size, item.sizes.data_size, streams.expanded_length};
}

void take_data_stream(PictureStreams& streams, ByteBuffer data)
{
    streams.data = std::move(data);
}

Error picture_pixels(const PictureStreams& streams, const WalkItem& item, bool on_canvas, uint64_t max_picture_bytes,
                     DecodedPixels& pixels)
{
    const PictureGeometry& geometry = item.geometry;
    CheckedBlock block;
    Error error = check_zero_runs(streams.data.data(), uint32_t(streams.data.size()), streams.control.data(),
                                  uint32_t(streams.control.size()), max_picture_bytes, block.expanded_length, block.runs,
                                  block.quarters);
    if (error == Error::none)
        error = check_rows_fit(block.expanded_length, geometry.width, geometry.height, geometry.bytes_per_pixel);
    if (error != Error::none)
        return error;
    // The cursors read the data stream through its address only.
    const size_t pixel = geometry.bytes_per_pixel;
    const size_t row_bytes = size_t(geometry.width) * pixel;

    // Where the rows land: bottom row first from the decoder, top row first
    // in the output.
    uint32_t first_row = 0;
    uint32_t end_row = geometry.height;
    size_t source_x = 0;
    size_t copy_pixels = geometry.width;
    size_t out_x = 0;
    int64_t out_first_row = 0;
    uint32_t out_width = geometry.width;
    uint32_t out_height = geometry.height;
    if (on_canvas) {
        uint64_t canvas_bytes = 0;
        if ((error = canvas_size(item.placement, geometry.bytes_per_pixel, max_picture_bytes, canvas_bytes)) != Error::none)
            return error;
        const CanvasClip clip = clip_to_canvas(geometry.width, geometry.height, item.placement);
        out_width = item.placement.canvas_width;
        out_height = item.placement.canvas_height;
        first_row = clip.first_visible_row;
        end_row = clip.end_visible_row;
        source_x = clip.picture_left;
        out_x = clip.left;
        copy_pixels = clip.right - clip.left;
        out_first_row = clip.first_row;
    }
    if (!allocate_rgba(pixels, out_width, out_height))
        return Error::out_of_memory;
    const size_t out_pixels = size_t(out_width) * out_height;
    if (on_canvas) {
        // Black where the picture does not cover the canvas: transparent in
        // a 4-byte picture, whose alpha is 0 there.
        const uint8_t alpha = pixel == 4 ? 0 : 255;
        for (size_t i = 0; i < out_pixels; ++i) {
            uint8_t* p = pixels.rgba.data() + 4 * i;
            p[0] = p[1] = p[2] = 0;
            p[3] = alpha;
        }
    }
    if (row_bytes != 0 && first_row != end_row) {
        // Rows below the visible ones are reconstructed too: each row adds
        // the one below it.
        PictureRows rows(block, geometry);
        RowBatches batches(rows, row_bytes, end_row, BMP_CHUNK_BYTES);
        if (rows.allocate() != Error::none || !batches.allocate())
            return Error::out_of_memory;
        const size_t out_stride = size_t(out_width) * 4;
        for (uint32_t i = first_row; i < end_row; ++i) {
            const size_t from_bottom = size_t(out_first_row + i);
            row_to_rgba(batches.row(i) + source_x * pixel,
                        pixels.rgba.data() + (out_height - 1 - from_bottom) * out_stride + out_x * 4, copy_pixels, uint32_t(pixel));
        }
    }
    if (pixel == 4)
        make_opaque_without_alpha(pixels.rgba.data(), out_pixels);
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
    if (inflation == Error::stream_exceeds_declared_size && declared_size < header.unpacked_size)
        return Error::too_large;
    return inflation;
}

} // namespace kit
