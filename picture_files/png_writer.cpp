#include "picture_files/png_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <zlib.h>
#ifdef KIT_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "picture_files/png_filter.h"
#include "decode/alpha_rule.h"

namespace kit {

namespace {

// The compressor's levels, from the curve that bench/png_levels.sh measures; that
// sweep alone sets KIT_BENCH_PNG_LEVEL, which replaces the level of the build's compressor.
#ifdef KIT_BENCH_PNG_LEVEL
constexpr int bench_level = KIT_BENCH_PNG_LEVEL;
#else
constexpr int bench_level = 0;
#endif
#ifdef KIT_WITH_LIBDEFLATE
// Level 6: 0.35 of libpng's encoding time at 1.008 times its size; 7, the first under it (0.985), takes 0.59.
constexpr int libdeflate_level = bench_level ? bench_level : 6;
// Level 6, zlib's and libpng's default, for the canvases made a row at a time.
constexpr int zlib_level = 6;
#else
// Level 6, zlib's and libpng's default: 0.999 times the size of libpng's files; level 5 gives 1.03.
constexpr int zlib_level = bench_level ? bench_level : 6;
#endif

constexpr uint32_t largest_side = 0x7FFFFFFF;

enum ColourType : uint8_t { grey = 0, rgb = 2, rgba = 6 };

// Channels of the PNG pixel that bytes_per_pixel bytes become, at most.
uint32_t channels_of(uint32_t bytes_per_pixel)
{
    return bytes_per_pixel == 1 ? 1 : bytes_per_pixel == 4 ? 4 : 3;
}

uint32_t channels_of(ColourType colour)
{
    return colour == grey ? 1 : colour == rgb ? 3 : 4;
}

void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t crc32_of(uint32_t crc, const uint8_t* data, size_t size)
{
#ifdef KIT_WITH_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return uint32_t(crc32_z(crc, data, size));
#endif
}

// Compresses size bytes at data into one zlib stream.
//   out_of_memory
Error compress_zlib(const uint8_t* data, size_t size, ByteBuffer& stream)
{
#ifdef KIT_WITH_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(libdeflate_level);
    if (!compressor)
        return Error::out_of_memory;
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size);
    size_t written = 0;
    if (stream.allocate(bound))
        written = libdeflate_zlib_compress(compressor, data, size, stream.data(), bound);
    libdeflate_free_compressor(compressor);
    if (written == 0)
        return Error::out_of_memory;
    stream.shrink(written);
    return Error::none;
#else
    // libpng's settings, so that the files are the same as its own.
    z_stream z{};
    if (deflateInit2(&z, zlib_level, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
        return Error::out_of_memory;
    const uLong bound = deflateBound(&z, uLong(size));
    // deflateBound's sizes are of uLong, 32 bits on Windows; a stream of
    // more is given room for stored blocks, 5 bytes in every 16 KiB.
    const size_t room = uLong(size) == size && bound >= size ? size_t(bound) : size + size / 16384 * 5 + 64;
    if (!stream.allocate(room)) {
        deflateEnd(&z);
        return Error::out_of_memory;
    }
    // zlib counts in 32 bits: the input and the room are handed over a
    // gigabyte at a time.
    constexpr size_t piece = size_t(1) << 30;
    size_t in = 0, out = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        const size_t give_in = std::min(size - in, piece), give_out = std::min(room - out, piece);
        z.next_in = const_cast<Bytef*>(data + in);
        z.avail_in = uInt(give_in);
        z.next_out = stream.data() + out;
        z.avail_out = uInt(give_out);
        result = deflate(&z, in + give_in == size ? Z_FINISH : Z_NO_FLUSH);
        in += give_in - z.avail_in;
        out += give_out - z.avail_out;
        if (result == Z_BUF_ERROR && out < room)
            result = Z_OK; // no progress possible until more input or room
        if (result == Z_OK && out == room)
            break;
    }
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return Error::out_of_memory;
    stream.shrink(out);
    return Error::none;
#endif
}

// Rows in the containers' order become the PNG's pixels (png_writer.h).
void convert_row(const uint8_t* from, uint32_t width, uint32_t bytes_per_pixel, ColourType colour, uint8_t* to)
{
    switch (bytes_per_pixel) {
    case 1: std::memcpy(to, from, width); return;
    case 2:
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = from[2 * x] | uint32_t(from[2 * x + 1]) << 8;
            const uint32_t r = word >> 10 & 31, g = word >> 5 & 31, b = word & 31;
            to[3 * x] = uint8_t(r << 3 | r >> 2);
            to[3 * x + 1] = uint8_t(g << 3 | g >> 2);
            to[3 * x + 2] = uint8_t(b << 3 | b >> 2);
        }
        return;
    case 3:
        for (uint32_t x = 0; x < width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
        return;
    default:
        if (colour == rgba) {
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, from + 4 * size_t(x), 4);
                // Bytes 0 and 2 exchanged, in a little-endian word.
                v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
                std::memcpy(to + 4 * size_t(x), &v, 4);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                to[3 * x] = from[4 * x + 2];
                to[3 * x + 1] = from[4 * x + 1];
                to[3 * x + 2] = from[4 * x];
            }
        }
        return;
    }
}

// A chunk's length and type, in front of its data.
void chunk_head(uint8_t* at, uint32_t length, const char* type)
{
    store_be32(at, length);
    std::memcpy(at + 4, type, 4);
}

// Writes the signature, IHDR, an IDAT chunk for every piece of the zlib
// stream, and IEND.
Status write_chunks(OutputSink& sink, const std::string& path, uint32_t width, uint32_t height, ColourType colour,
                    const std::vector<ByteSpan>& stream)
{
    // The signature, IHDR and the first IDAT's head; then for every IDAT
    // its piece of the stream and a tail of its CRC and the next chunk's
    // head, the last one IEND whole.
    const size_t idat_count = stream.size();
    constexpr size_t head_size = 8 + 25 + 8;
    constexpr size_t tail_size = 4 + 12;
    std::vector<uint8_t> frame(head_size + idat_count * tail_size);
    std::vector<ByteSpan> pieces;
    pieces.reserve(1 + 2 * idat_count);
    uint8_t* head = frame.data();
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(head, signature, 8);
    uint8_t* ihdr = head + 8;
    chunk_head(ihdr, 13, "IHDR");
    store_be32(ihdr + 8, width);
    store_be32(ihdr + 12, height);
    ihdr[16] = 8;
    ihdr[17] = colour;
    ihdr[18] = ihdr[19] = ihdr[20] = 0;
    store_be32(ihdr + 21, crc32_of(0, ihdr + 4, 17));
    pieces.push_back({head, head_size});

    uint8_t* next_head = head + 33;
    for (size_t i = 0; i < idat_count; ++i) {
        chunk_head(next_head, uint32_t(stream[i].size), "IDAT");
        const uint32_t crc = crc32_of(crc32_of(0, next_head + 4, 4), stream[i].data, stream[i].size);
        pieces.push_back(stream[i]);
        uint8_t* tail = head + head_size + i * tail_size;
        store_be32(tail, crc);
        next_head = tail + 4;
        pieces.push_back({tail, tail_size - (i + 1 == idat_count ? 0 : 4)});
    }
    // IEND: no data, and the CRC of its type alone.
    chunk_head(next_head, 0, "IEND");
    store_be32(next_head + 8, crc32_of(0, next_head + 4, 4));
    return sink.write_file(path, pieces.data(), pieces.size());
}

} // namespace

bool RowFilter::allocate(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, bool alpha, SimdLevel level)
{
    width_ = width;
    bytes_per_pixel_ = bytes_per_pixel;
    colour_ = bytes_per_pixel == 1 ? grey : bytes_per_pixel == 4 && alpha ? rgba : rgb;
    pixel_bytes_ = channels_of(ColourType(colour_));
    png_row_bytes_ = size_t(width) * pixel_bytes_;
    filter_ = png_row_filter(level);
    allowed_ = png_filters_for(width, height);
    // The row and the one above it, converted, behind a margin of zeros,
    // the left edge.
    const size_t scratch_stride = PNG_FILTER_MARGIN + png_row_bytes_;
    if (!scratch_.allocate(2 * scratch_stride))
        return false;
    std::memset(scratch_.data(), 0, 2 * scratch_stride);
    row_ = scratch_.data() + PNG_FILTER_MARGIN;
    prior_ = row_ + scratch_stride;
    return true;
}

void RowFilter::next(const uint8_t* from, uint8_t* out)
{
    convert_row(from, width_, bytes_per_pixel_, ColourType(colour_), row_);
    filter_(row_, prior_, png_row_bytes_, pixel_bytes_, allowed_, out);
    std::swap(row_, prior_);
}

Error PngPicture::allocate(uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    buffer_.reset();
    if (bytes_per_pixel < 1 || bytes_per_pixel > 4)
        return Error::unsupported_bit_depth;
    if (width == 0 || height == 0 || width > largest_side || height > largest_side)
        return Error::png_unfit;
    // The widest row that the picture's pixels become, and its filter type
    // byte: the rows are converted and filtered in place.
    const uint64_t stride = uint64_t(width) * channels_of(bytes_per_pixel) + 1;
    if (stride > SIZE_MAX / height)
        return Error::out_of_memory;
    width_ = width;
    height_ = height;
    bytes_per_pixel_ = bytes_per_pixel;
    row_bytes_ = size_t(width) * bytes_per_pixel;
    stride_ = size_t(stride);
    return buffer_.allocate(stride_ * height) ? Error::none : Error::out_of_memory;
}

Status PngPicture::write(OutputSink& sink, const std::string& path, SimdLevel level)
{
    const bool alpha = carries_alpha(buffer_.data(), stride_, width_, height_, bytes_per_pixel_);
    RowFilter filter;
    if (!filter.allocate(width_, height_, bytes_per_pixel_, alpha, level))
        return Error::out_of_memory;
    // Filtered row y lands at y * filtered_bytes(), which is at most y *
    // stride_: it never reaches the rows not yet converted.
    for (uint32_t y = 0; y < height_; ++y)
        filter.next(buffer_.data() + size_t(y) * stride_, buffer_.data() + size_t(y) * filter.filtered_bytes());

    ByteBuffer stream;
    const Error compressed = compress_zlib(buffer_.data(), filter.filtered_bytes() * height_, stream);
    buffer_.reset();
    if (compressed != Error::none)
        return compressed;
    std::vector<ByteSpan> pieces;
    for (size_t begin = 0; begin < stream.size(); begin += PNG_IDAT_BYTES)
        pieces.push_back({stream.data() + begin, std::min(PNG_IDAT_BYTES, stream.size() - begin)});
    return write_chunks(sink, path, width_, height_, ColourType(filter.colour()), pieces);
}

struct PngRowStream::Deflater {
    z_stream z{};
};

PngRowStream::PngRowStream() = default;

PngRowStream::~PngRowStream()
{
    if (deflater_)
        deflateEnd(&deflater_->z);
}

Error PngRowStream::begin(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, bool alpha)
{
    if (bytes_per_pixel < 1 || bytes_per_pixel > 4)
        return Error::unsupported_bit_depth;
    if (width == 0 || height == 0 || width > largest_side || height > largest_side)
        return Error::png_unfit;
    width_ = width;
    height_ = height;
    row_bytes_ = size_t(width) * bytes_per_pixel;
    if (!filter_.allocate(width, height, bytes_per_pixel, alpha, best_simd_level()))
        return Error::out_of_memory;
    // Whole rows, about slice_bytes of them, go to the compressor at once.
    constexpr size_t slice_bytes = size_t(256) << 10;
    slice_rows_ = uint32_t(std::clamp<size_t>(slice_bytes / filter_.filtered_bytes(), 1, height));
    if (!slice_.allocate(size_t(slice_rows_) * filter_.filtered_bytes()))
        return Error::out_of_memory;
    deflater_ = std::make_unique<Deflater>();
    // libpng's settings, as for a whole picture in a zlib build.
    if (deflateInit2(&deflater_->z, zlib_level, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) {
        deflater_.reset();
        return Error::out_of_memory;
    }
    return Error::none;
}

Error PngRowStream::add_row(const uint8_t* row)
{
    filter_.next(row, slice_.data() + size_t(rows_in_slice_) * filter_.filtered_bytes());
    ++rows_done_;
    if (++rows_in_slice_ < slice_rows_ && rows_done_ < height_)
        return Error::none;
    const size_t size = size_t(rows_in_slice_) * filter_.filtered_bytes();
    rows_in_slice_ = 0;
    return compress(slice_.data(), size, rows_done_ == height_);
}

// Hands the bytes to zlib, a gigabyte at most at a time since it counts in
// 32 bits, into pieces of PNG_IDAT_BYTES, each an IDAT chunk's data.
Error PngRowStream::compress(const uint8_t* data, size_t size, bool last)
{
    z_stream& z = deflater_->z;
    constexpr size_t most = size_t(1) << 30;
    size_t given = 0;
    for (;;) {
        if (z.avail_in == 0 && given < size) {
            const size_t count = std::min(size - given, most);
            z.next_in = const_cast<Bytef*>(data + given);
            z.avail_in = uInt(count);
            given += count;
        }
        if (pieces_.empty() || pieces_.back().size() == filled_) {
            ByteBuffer piece;
            if (!piece.allocate(PNG_IDAT_BYTES))
                return Error::out_of_memory;
            pieces_.push_back(std::move(piece));
            filled_ = 0;
        }
        z.next_out = pieces_.back().data() + filled_;
        z.avail_out = uInt(PNG_IDAT_BYTES - filled_);
        const bool finish = last && given == size;
        const int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        filled_ = PNG_IDAT_BYTES - z.avail_out;
        if (result == Z_STREAM_END)
            return Error::none;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return Error::out_of_memory;
        // Without Z_FINISH, zlib is done with the bytes when it has taken
        // them all and left room in the piece.
        if (!finish && given == size && z.avail_in == 0 && z.avail_out != 0)
            return Error::none;
    }
}

Status PngRowStream::finish(OutputSink& sink, const std::string& path)
{
    if (!deflater_ || rows_done_ != height_)
        return Error::pixels_shorter_than_rows;
    if (!pieces_.empty())
        pieces_.back().shrink(filled_);
    std::vector<ByteSpan> spans;
    for (const ByteBuffer& piece : pieces_)
        spans.push_back(piece.span());
    return write_chunks(sink, path, width_, height_, ColourType(filter_.colour()), spans);
}

Status write_png(OutputSink& sink, const std::string& path, const uint8_t* rows_top_down, size_t row_stride,
                 uint32_t width, uint32_t height, uint32_t bytes_per_pixel, SimdLevel level)
{
    PngPicture picture;
    if (const Error error = picture.allocate(width, height, bytes_per_pixel); error != Error::none)
        return error;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(picture.row(y), rows_top_down + size_t(y) * row_stride, picture.row_bytes());
    return picture.write(sink, path, level);
}

} // namespace kit
