// PNG files read back by libpng, the reference decoder, with every warning
// kept, and their chunks walked with zlib's CRC and inflation: what the
// kit's files hold, told by code that is not the kit's.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/encoder.h"

namespace pngtest {

using testkit::Bytes;

struct Decoded {
    bool read = false;
    std::string problems; // libpng's errors and warnings, one per line
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = -1;
    int channels = 0;
    Bytes pixels; // top row first, width * channels bytes a row
};

struct ReadState {
    const Bytes* file;
    size_t at;
    std::string* problems;
};

inline void read_bytes(png_structp png, png_bytep out, size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->file->size() - state->at)
        png_error(png, "read past the end of the file");
    std::memcpy(out, state->file->data() + state->at, length);
    state->at += length;
}

inline void on_error(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    *state->problems += std::string("error: ") + message + "\n";
    png_longjmp(png, 1);
}

inline void on_warning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    *state->problems += std::string("warning: ") + message + "\n";
}

// The whole file through libpng's reading, its end included, without any
// transformation.
inline Decoded decode(const Bytes& file)
{
    Decoded d;
    ReadState state{&file, 0, &d.problems};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return d;
    }
    png_set_read_fn(png, &state, read_bytes);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bit_depth = png_get_bit_depth(png, info);
    d.colour_type = png_get_color_type(png, info);
    d.channels = png_get_channels(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    d.pixels.resize(row_bytes * d.height);
    for (uint32_t y = 0; y < d.height; ++y)
        rows.push_back(d.pixels.data() + y * row_bytes);
    png_read_image(png, rows.data());
    png_read_end(png, end);
    png_destroy_read_struct(&png, &info, &end);
    d.read = state.at == file.size();
    if (!d.read)
        d.problems += "bytes after IEND\n";
    return d;
}

struct Chunk {
    std::string type;
    Bytes data;
    bool crc_matches = false;
};

inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunks behind the signature; empty when the signature or a length
// is wrong.
inline std::vector<Chunk> chunks_of(const Bytes& file)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return chunks;
    for (size_t at = 8; at < file.size();) {
        if (file.size() - at < 12 || be32(&file[at]) > file.size() - at - 12)
            return {};
        const uint32_t length = be32(&file[at]);
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        const uLong crc = crc32(0, &file[at + 4], 4 + length);
        chunk.crc_matches = crc == be32(&file[at + 8 + length]);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

// The filter type bytes of the rows, from the inflated IDAT data.
inline Bytes filter_types(const Bytes& file, uint32_t height, size_t row_bytes)
{
    Bytes stream;
    for (const Chunk& chunk : chunks_of(file))
        if (chunk.type == "IDAT")
            stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    Bytes filtered((row_bytes + 1) * height);
    uLongf size = uLongf(filtered.size());
    if (uncompress(filtered.data(), &size, stream.data(), uLong(stream.size())) != Z_OK || size != filtered.size())
        return {};
    Bytes types;
    for (uint32_t y = 0; y < height; ++y)
        types.push_back(filtered[y * (row_bytes + 1)]);
    return types;
}

} // namespace pngtest
