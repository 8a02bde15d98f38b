// Tiny PNG files written by libpng and BMP files built byte by byte, for
// the tests of the edited files' reader.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace editedtest {

using Bytes = std::vector<uint8_t>;

// "60 40 20 ff" as bytes; spaces are ignored.
inline Bytes hex(const std::string& text)
{
    // Digits are paired across spaces, so "1010 8080" and "10 10 80 80" are the same bytes. An odd
    // digit at the end is dropped.
    Bytes bytes;
    std::string pair;
    for (const char c : text) {
        if (c == ' ')
            continue;
        pair += c;
        if (pair.size() == 2) {
            bytes.push_back(uint8_t(std::strtoul(pair.c_str(), nullptr, 16)));
            pair.clear();
        }
    }
    return bytes;
}

// Writes small letters with single spaces between bytes and none at the ends; a size of 0 gives an
// empty string without touching data.
inline std::string to_hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Little-endian, as BMP stores its numbers. The checked access throws when the field does not fit,
// so the buffer must be long enough beforehand.
inline void put16(Bytes& bytes, size_t at, uint32_t value)
{
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

inline void put32(Bytes& bytes, size_t at, uint32_t value)
{
    // Byte i takes bits 8i and up: 0x00FF0000 is written as 00 00 ff 00.
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

// ---- PNG ----

struct PngLayout {
    uint32_t width = 2;
    uint32_t height = 1;
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    Bytes rows; // top row first, each as PNG packs it
    // Left empty, no PLTE chunk is written; likewise an empty palette_alpha means no tRNS from it.
    std::vector<png_color> palette;
    Bytes palette_alpha;
    bool key = false; // a tRNS colour
    // Used when key is set. The colour type decides which members count: gray for grey pictures,
    // red, green and blue for RGB.
    png_color_16 key_colour{};
};

inline size_t png_row_bytes(const PngLayout& layout)
{
    const int channels = layout.colour == PNG_COLOR_TYPE_RGB         ? 3
                         : layout.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : layout.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    // Rounds up to whole bytes: two 1-bit pixels need (2 + 7) / 8 = 1 byte, two 16-bit RGB pixels
    // (96 + 7) / 8 = 12.
    return (size_t(layout.width) * channels * layout.depth + 7) / 8;
}

// Borrowed pointers to what png_file owns; png_file must outlive the write and destroys the libpng
// structs itself.
struct PngWriting {
    const PngLayout* layout;
    png_bytep* rows;
    Bytes* file;
    png_structp png;
    png_infop info;
};

// Finds the output through the pointer given to png_set_write_fn. libpng calls this many times, so
// the bytes are added at the end.
inline void png_append(png_structp png, png_bytep data, size_t length)
{
    Bytes* file = static_cast<Bytes*>(png_get_io_ptr(png));
    file->insert(file->end(), data, data + length);
}

// A vector has nothing to flush, but passing null would make libpng fall back on its own flush for
// stdio files.
inline void png_no_flush(png_structp) {}

// libpng requires that an error handler does not return. The jump lands in write_png_file, at its
// setjmp.
inline void png_write_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

inline void png_quiet(png_structp, png_const_charp) {}

// Only plain data lives in the frame that libpng may jump back to.
inline bool write_png_file(PngWriting* w)
{
    // Reached a second time, with a non-zero result, when libpng reports an error in one of the
    // calls below.
    if (setjmp(png_jmpbuf(w->png)))
        return false;
    const PngLayout& layout = *w->layout;
    png_set_write_fn(w->png, w->file, png_append, png_no_flush);
    // Some fixtures hold indexes past their palette on purpose.
    png_set_check_for_invalid_index(w->png, 0);
    // Comes before the palette and transparency calls, which libpng checks against the colour type
    // and depth set here.
    png_set_IHDR(w->png, w->info, layout.width, layout.height, layout.depth, layout.colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(w->png, w->info, layout.palette.data(), int(layout.palette.size()));
    if (!layout.palette_alpha.empty())
        png_set_tRNS(w->png, w->info, layout.palette_alpha.data(), int(layout.palette_alpha.size()), nullptr);
    // A colour key and a palette's alphas share the tRNS chunk, so a layout should set one of them
    // at most.
    if (layout.key)
        png_set_tRNS(w->png, w->info, nullptr, 0, &layout.key_colour);
    png_write_info(w->png, w->info);
    png_write_image(w->png, w->rows);
    png_write_end(w->png, w->info);
    return true;
}

// The file, or no bytes where libpng refuses the layout.
inline Bytes png_file(PngLayout layout)
{
    const size_t row_bytes = png_row_bytes(layout);
    // Makes the row pointers below valid for the full height. It must come before them, since a
    // later resize could move the bytes.
    layout.rows.resize(row_bytes * layout.height);
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < layout.height; ++y)
        rows.push_back(layout.rows.data() + y * row_bytes);
    Bytes file;
    PngWriting w{&layout, rows.data(), &file, nullptr, nullptr};
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_write_failed, png_quiet);
    w.info = png_create_info_struct(w.png);
    // Drops whatever was written before the error, so a caller sees a whole file or none.
    if (!write_png_file(&w))
        file.clear();
    // Runs after success and failure alike, as write_png_file returns in both cases.
    png_destroy_write_struct(&w.png, &w.info);
    return file;
}

// A PNG chunk: length, type, data, CRC.
inline void png_chunk(Bytes& file, const char* type, const Bytes& data)
{
    // Eight bytes for length and type and four for the CRC, so an empty chunk is 12 bytes.
    Bytes chunk(8 + data.size() + 4);
    for (int i = 0; i < 4; ++i) {
        // PNG numbers are big-endian, unlike those of put32.
        chunk[i] = uint8_t(data.size() >> (24 - 8 * i));
        chunk[4 + i] = uint8_t(type[i]);
    }
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The CRC covers type and data but not the length, hence the start at 4.
    const uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size())));
    for (int i = 0; i < 4; ++i)
        chunk[8 + data.size() + i] = uint8_t(crc >> (24 - 8 * i));
    file.insert(file.end(), chunk.begin(), chunk.end());
}

// The signature, an IHDR of 8-bit samples, an empty IDAT and IEND: all
// that a reader meets before the rows.
inline Bytes png_header_only(uint32_t width, uint32_t height, int colour)
{
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The last three bytes stay 0: the standard compression and filter methods and no interlacing.
    Bytes ihdr(13, 0);
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(width >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = uint8_t(colour);
    png_chunk(file, "IHDR", ihdr);
    png_chunk(file, "IDAT", {});
    png_chunk(file, "IEND", {});
    return file;
}

// ---- BMP ----

struct BmpLayout {
    uint32_t header = 40;
    int32_t width = 2;
    int32_t height = 1; // negative: top-down
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;   // after a 40-byte header, else inside it
    std::vector<uint32_t> palette; // 0xRRGGBB
    // Written to the header as it is, apart from the palette's real size, so that a test can let
    // the two disagree.
    uint32_t colours = 0;
    Bytes rows; // top row first, unpadded
    bool drop_last_padding = false;
};

inline Bytes bmp_file(const BmpLayout& layout)
{
    // At least 54 bytes at first, so that the fixed offsets below exist even for a 12-byte header.
    // The resize after them cuts the file back to the header's stated length.
    Bytes file(14 + std::max<uint32_t>(layout.header, 40), 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(file, 14, layout.header);
    put32(file, 18, uint32_t(layout.width));
    put32(file, 22, uint32_t(layout.height));
    put16(file, 26, 1);
    put16(file, 28, layout.bits);
    put32(file, 30, layout.compression);
    put32(file, 46, layout.colours);
    file.resize(14 + layout.header);
    for (size_t i = 0; i < layout.masks.size(); ++i) {
        if (layout.header == 40)
            file.resize(file.size() + 4);
        // Byte 54 is just past a 40-byte header, where the space was added above, and inside a
        // longer one, where the mask fields lie. Masks that do not fit a short header are skipped.
        const size_t at = 54 + 4 * i;
        if (at + 4 <= file.size())
            put32(file, at, layout.masks[i]);
    }
    for (const uint32_t colour : layout.palette)
        file.insert(file.end(), {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0});
    // The pixels start after headers, masks and palette, so this waits until all three are in
    // place.
    put32(file, 10, uint32_t(file.size()));
    // Taken in 64 bits because the absolute value of the lowest 32-bit height does not fit 32.
    const uint32_t height = uint32_t(std::abs(int64_t(layout.height)));
    const size_t row_bytes = size_t(std::abs(int64_t(layout.width))) * layout.bits / 8;
    // BMP rows fill whole groups of 4 bytes: 6 bytes take 8, and 3 take 4.
    const size_t stride = (row_bytes + 3) / 4 * 4;
    // Too few row bytes for the claimed size leave a file of headers alone, which is how the
    // fixtures without pixels are made.
    if (row_bytes != 0 && layout.rows.size() >= row_bytes * height) {
        for (uint32_t i = 0; i < height; ++i) {
            // A positive height stores the bottom row first: with two rows, i = 0 writes row 1.
            const uint32_t y = layout.height > 0 ? height - 1 - i : i;
            file.insert(file.end(), layout.rows.begin() + long(y * row_bytes),
                        layout.rows.begin() + long((y + 1) * row_bytes));
            if (!(layout.drop_last_padding && i == height - 1))
                file.resize(file.size() + stride - row_bytes);
        }
    }
    put32(file, 2, uint32_t(file.size()));
    return file;
}

} // namespace editedtest
