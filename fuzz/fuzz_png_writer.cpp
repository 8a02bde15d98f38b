// The PNG writer on any rows: every vector level writes the same file, the
// row-at-a-time writer the same pixels, and the file read back here (CRCs
// by zlib, the stream inflated by zlib, the filters undone) holds exactly
// the pixels that the rows become.
//
// Input: width - 1, height - 1, bytes per pixel - 1 (low two bits), a byte
// whose bit 0 clears every fourth byte, then the pixel bytes, repeated to
// fill the rows.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "picture_files/png_writer.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps in memory the last file written, whatever its path, so that read_back can parse it and two
// files can be compared byte by byte.
class MemorySink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string&, const kit::ByteSpan* pieces, size_t count) override
    {
        // A second write replaces the file instead of adding to it; the pieces are then copied one
        // after another, in the order given.
        file.clear();
        for (size_t i = 0; i < count; ++i)
            file.insert(file.end(), pieces[i].data, pieces[i].data + pieces[i].size);
        return {};
    }
    Bytes file;
};

// Big-endian, as PNG stores lengths, dimensions and CRCs: 00 00 01 00 gives 256. Each byte is
// widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The neighbour nearest to a + b - c, a tie going to a, then b, then c. With a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
int paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of a file of the kit's layout: IHDR, IDAT chunks, IEND, every
// CRC right; colour type and pixels out.
bool read_back(const Bytes& file, uint32_t width, uint32_t height, int& colour, Bytes& pixels)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return false;
    Bytes stream;
    std::vector<std::string> types;
    for (size_t at = 8; at < file.size();) {
        // A chunk is its data and 12 bytes more: length, type and CRC. The first test must come
        // first: it keeps be32 inside the file and the second subtraction from wrapping.
        if (file.size() - at < 12 || be32(&file[at]) > file.size() - at - 12)
            return false;
        const uint32_t length = be32(&file[at]);
        // The CRC covers the type and the data but not the length, hence 4 + length bytes from at
        // + 4.
        if (crc32(0, &file[at + 4], 4 + length) != be32(&file[at + 8 + length]))
            return false;
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (type == "IHDR") {
            if (length != 13 || be32(&file[at + 8]) != width || be32(&file[at + 12]) != height ||
                file[at + 16] != 8)
                return false;
            colour = file[at + 17];
        } else if (type == "IDAT") {
            // The data of all IDAT chunks is one zlib stream, so it is joined before inflating.
            stream.insert(stream.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        }
        types.push_back(type);
        at += 12 + length;
    }
    if (types.size() < 3 || types.front() != "IHDR" || types.back() != "IEND")
        return false;
    const size_t channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
    if (channels == 0)
        return false;
    const size_t row_bytes = size_t(width) * channels;
    // Each row has a filter byte before its pixels. The spare byte at the end lets a stream one
    // byte too long inflate, and the size comparison then rejects it.
    Bytes filtered((row_bytes + 1) * height + 1);
    uLongf size = uLongf(filtered.size());
    if (uncompress(filtered.data(), &size, stream.data(), uLong(stream.size())) != Z_OK ||
        size != filtered.size() - 1)
        return false;
    pixels.assign(row_bytes * height, 0);
    // Rows go top to bottom and bytes left to right, because each prediction reads bytes already
    // restored in pixels.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t type = filtered[y * (row_bytes + 1)];
        const uint8_t* in = &filtered[y * (row_bytes + 1) + 1];
        uint8_t* out = &pixels[y * row_bytes];
        const uint8_t* above = y ? out - row_bytes : nullptr;
        for (size_t i = 0; i < row_bytes; ++i) {
            // a is the same channel of the pixel to the left, b the byte above, c the one above a;
            // outside the picture they count as 0.
            const int a = i >= channels ? out[i - channels] : 0, b = above ? above[i] : 0;
            const int c = i >= channels && above ? above[i - channels] : 0;
            int prediction;
            switch (type) {
            case 0: prediction = 0; break;
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            case 3: prediction = (a + b) / 2; break;
            case 4: prediction = paeth(a, b, c); break;
            default: return false;
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
            out[i] = uint8_t(in[i] + prediction);
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Four header bytes and at least one pixel byte, so that the modulus size - 4 below is never
    // 0.
    if (size < 5)
        return 0;
    const uint32_t width = data[0] + 1u, height = data[1] + 1u, bytes_per_pixel = (data[2] & 3) + 1u;
    const bool clear_fourth = data[3] & 1;
    Bytes rows(size_t(width) * height * bytes_per_pixel);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = data[4 + i % (size - 4)];
    // True once some fourth byte is not 0. With clear_fourth it stays false, and 4-byte pixels are
    // then expected as plain RGB.
    bool alpha = false;
    if (bytes_per_pixel == 4) {
        for (size_t i = 3; i < rows.size(); i += 4) {
            if (clear_fourth)
                rows[i] = 0;
            alpha = alpha || rows[i] != 0;
        }
    }
    // What the rows become.
    Bytes expected;
    for (size_t i = 0; i < rows.size(); i += bytes_per_pixel) {
        const uint8_t* p = &rows[i];
        if (bytes_per_pixel == 1) {
            expected.push_back(p[0]);
        } else if (bytes_per_pixel == 2) {
            // A little-endian word with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4;
            // bit 15 is ignored. Repeating the top bits fills 8 bits: 31 becomes 248 | 7 = 255,
            // and 16 becomes 128 | 4 = 132.
            const uint32_t word = p[0] | uint32_t(p[1]) << 8;
            for (uint32_t v : {word >> 10 & 31, word >> 5 & 31, word & 31})
                expected.push_back(uint8_t(v << 3 | v >> 2));
        } else {
            // Stored blue first, expected red first.
            expected.insert(expected.end(), {p[2], p[1], p[0]});
            if (alpha)
                expected.push_back(p[3]);
        }
    }
    const int expected_colour = bytes_per_pixel == 1 ? 0 : alpha ? 6 : 2;

    Bytes first;
    for (const kit::SimdLevel level : {kit::SimdLevel::scalar, kit::SimdLevel::sse2, kit::SimdLevel::avx2}) {
        MemorySink sink;
        fuzzkit::check(kit::write_png(sink, "out.png", rows.data(), size_t(width) * bytes_per_pixel, width, height,
                                      bytes_per_pixel, level)
                           .ok());
        // The scalar level runs first, and its file is the reference for the other levels.
        if (first.empty())
            first = sink.file;
        fuzzkit::check(sink.file == first);
    }
    int colour = -1;
    Bytes pixels;
    fuzzkit::check(read_back(first, width, height, colour, pixels));
    fuzzkit::check(colour == expected_colour && pixels == expected);

    // This writer gets one row at a time, so alpha, which depends on all the rows, is passed to
    // begin. Its file is compared by colour type and pixels, not by its bytes.
    kit::PngRowStream stream;
    fuzzkit::check(stream.begin(width, height, bytes_per_pixel, alpha) == kit::Error::none);
    for (uint32_t y = 0; y < height; ++y)
        fuzzkit::check(stream.add_row(rows.data() + size_t(y) * width * bytes_per_pixel) == kit::Error::none);
    MemorySink streamed;
    fuzzkit::check(stream.finish(streamed, "out.png").ok());
    fuzzkit::check(read_back(streamed.file, width, height, colour, pixels));
    fuzzkit::check(colour == expected_colour && pixels == expected);
    return 0;
}
