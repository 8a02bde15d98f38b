/*
 * Takes a BMP file's bytes apart and throws at the first thing that does not fit. parse_bmp checks
 * the signature, sizes and header words first, then copies the rows without their padding and
 * keeps what follows them as surplus. read_file and write_file move whole files between the disk
 * and Bytes, in binary mode so that no byte is translated.
 */
#include "tests/support/bmp_reader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testkit {

namespace {

uint32_t le16(const Bytes& b, size_t offset)
{
    return uint32_t(b.at(offset)) | uint32_t(b.at(offset + 1)) << 8;
}

// Low half first: the bytes 36 00 00 00 (hex) give 54. The at() calls in le16 throw on an offset
// past the end.
uint32_t le32(const Bytes& b, size_t offset)
{
    return le16(b, offset) | le16(b, offset + 2) << 16;
}

} // namespace

BmpFile parse_bmp(const Bytes& file)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        throw std::runtime_error("not a BMP file");
    BmpFile bmp;
    bmp.file_size_field = le32(file, 2);
    bmp.pixel_offset = le32(file, 10);
    if (bmp.file_size_field != file.size())
        throw std::runtime_error("file size field does not match the file");
    // One plane and no compression. The 40 bytes of this header plus the 14 before it make the 54
    // at which the palette starts below.
    if (le32(file, 14) != 40 || le16(file, 26) != 1 || le32(file, 30) != 0)
        throw std::runtime_error("unexpected info header");
    bmp.width = le32(file, 18);
    bmp.height = le32(file, 22);
    bmp.bits_per_pixel = le16(file, 28);
    if (bmp.bits_per_pixel % 8 != 0 || bmp.bits_per_pixel == 0 || bmp.pixel_offset < 54 ||
        bmp.pixel_offset > file.size())
        throw std::runtime_error("unexpected depth or pixel offset");
    bmp.palette.assign(file.begin() + 54, file.begin() + bmp.pixel_offset);

    const uint32_t bytes_per_pixel = bmp.bits_per_pixel / 8;
    const size_t row = size_t(bmp.width) * bytes_per_pixel;
    // Rounds up to a multiple of 4: 3 pixels at 24 bits make a row of 9 bytes and a stride of 12.
    const size_t stride = (row + 3) & ~size_t(3);
    // Has to precede the loop, whose iterators and file[i] are not range-checked.
    if (file.size() - bmp.pixel_offset < stride * bmp.height)
        throw std::runtime_error("pixel data shorter than the rows");
    bmp.picture = {bmp.width, bmp.height, bytes_per_pixel, {}};
    for (uint32_t y = 0; y < bmp.height; ++y) {
        const size_t start = bmp.pixel_offset + y * stride;
        bmp.picture.pixels.insert(bmp.picture.pixels.end(), file.begin() + long(start),
                                  file.begin() + long(start + row));
        for (size_t i = start + row; i < start + stride; ++i)
            if (file[i] != 0)
                throw std::runtime_error("row padding is not zero");
    }
    bmp.surplus.assign(file.begin() + long(bmp.pixel_offset + stride * bmp.height), file.end());
    return bmp;
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace testkit
