/*
 * Turns a PNG held in memory into pixels of the caller's format. read_png creates libpng's
 * structures, lets read_header fill a Header, derives from it the shape of the rows that libpng
 * will give, checks that size against the target's limit and allocates; read_rows then passes the
 * rows through convert into the picture. The callbacks share one Source, which is both libpng's
 * I/O pointer and its error pointer: an error leaves its text there and jumps back, and
 * libpng_refusal turns it into a refusal. The shape worked out in read_png and the transformations
 * set in read_rows have to agree.
 */
#include "edited/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "edited/conversion.h"

namespace kit {
namespace edited {

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr png_alloc_size_t max_chunk_bytes = png_alloc_size_t(1) << 20;
// For a palette without tRNS: convert still writes 4 bytes a pixel to scratch, and this layout
// passes over the fourth.
constexpr ChannelLayout rgbx_layout{4, 0, 1, 2, no_alpha};

// What libpng's callbacks reach: the file and the last message. Plain
// data only, as libpng jumps over the frames in between.
struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool over_limit; // a side passed the user limits
    char message[160];
};

void read_bytes(png_structp png, png_bytep out, size_t length)
{
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    // at stays within size, so the subtraction cannot wrap, as at + length could. With size 100
    // and at 96, a request for 8 bytes exceeds the 4 left and ends in an error before anything is
    // copied.
    if (length > source->size - source->at)
        png_error(png, "the file ends inside a chunk");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void on_error(png_structp png, png_const_charp message)
{
    Source* source = static_cast<Source*>(png_get_error_ptr(png));
    // The text is copied because libpng may have built it in a stack frame that the jump discards.
    // A longer text is cut to 159 characters and its terminator.
    std::snprintf(source->message, sizeof source->message, "%s", message);
    // libpng requires that its error callback does not return; the 1 makes the setjmp return
    // nonzero.
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message)
{
    Source* source = static_cast<Source*>(png_get_error_ptr(png));
    // libpng tells of a side over the limit in a warning, then fails with a general error about
    // IHDR. The flag keeps the reason, which libpng_refusal could not find in the last message.
    if (std::strstr(message, "exceeds user limit") != nullptr)
        source->over_limit = true;
}

// IHDR, and the palette with its alpha.
struct Header {
    png_uint_32 side_limit; // of width and height, for libpng
    uint32_t width;
    uint32_t height;
    int bit_depth;
    int colour_type;
    bool interlaced;
    bool transparency; // a tRNS chunk
    int palette_entries;
    uint8_t palette[256][4]; // red, green, blue, alpha
};

// Sets libpng's reading and limits, and reads the chunks before the
// first IDAT. False after an error of libpng.
bool read_header(png_structp png, png_infop info, Header* header)
{
    // Set before the first call that may fail. It serves this call alone: read_rows sets its own,
    // since a jump into a function that has returned is undefined.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, png_get_error_ptr(png), read_bytes);
    png_set_user_limits(png, header->side_limit, header->side_limit);
    png_set_chunk_malloc_max(png, max_chunk_bytes);
    png_set_chunk_cache_max(png, 16);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND goes unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bit_depth = png_get_bit_depth(png, info);
    header->colour_type = png_get_color_type(png, info);
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    header->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header->palette_entries = 0;
    if (header->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(png, info, &palette, &entries) == 0)
            png_error(png, "a palette picture without a palette");
        png_bytep alpha = nullptr;
        int alpha_entries = 0;
        if (header->transparency)
            png_get_tRNS(png, info, &alpha, &alpha_entries, nullptr);
        // The entries are copied, as libpng owns both arrays; the count is held to what palette
        // can store.
        header->palette_entries = std::min(entries, 256);
        for (int i = 0; i < header->palette_entries; ++i) {
            header->palette[i][0] = palette[i].red;
            header->palette[i][1] = palette[i].green;
            header->palette[i][2] = palette[i].blue;
            // tRNS may be shorter than the palette, and the entries past its end are opaque: with
            // 4 colours and 2 alphas, entries 2 and 3 get 255.
            header->palette[i][3] = alpha != nullptr && i < alpha_entries ? alpha[i] : 255;
        }
    }
    return true;
}

// The rows' way from libpng to the stored pixels.
struct Rows {
    const Header* header;
    const EditedTarget* target;
    int samples;       // a pixel's, as libpng gives them
    bool sixteen;      // 2 bytes a sample
    // Worked out in read_png to size decoded, and compared with libpng's own figure before a row
    // is read.
    size_t row_bytes;  // as libpng gives them
    uint8_t* decoded;  // one row, or the whole picture when interlaced
    uint8_t* scratch;  // a row of 8-bit channels, for palettes and 16 bits
    ChannelLayout layout;
    uint8_t* out;
    EditedRefusal refusal;
};

// One row from libpng into the stored pixels of row y.
EditedRefusal convert(const Rows* rows, const uint8_t* in, uint32_t y)
{
    const uint32_t width = rows->header->width;
    if (rows->sixteen) {
        const size_t count = size_t(width) * rows->samples;
        for (size_t i = 0; i < count; ++i) {
            // A 16-bit sample equals an 8-bit one exactly when its two bytes are the same, as v
            // becomes 257 * v: 0x8080 is stored as 0x80, while 0x8081 would lose its low bits and
            // is refused.
            if (in[2 * i] != in[2 * i + 1])
                return EditedRefusal::png_inexact_16_bit;
            rows->scratch[i] = in[2 * i];
        }
        in = rows->scratch;
    } else if (rows->header->colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t x = 0; x < width; ++x) {
            // Checked before the lookup because entries from palette_entries on are not filled in.
            // A 2-bit index can be 3 where the palette has 3 entries, 0 to 2.
            if (in[x] >= rows->header->palette_entries)
                return EditedRefusal::png_palette_index;
            std::memcpy(rows->scratch + 4 * size_t(x), rows->header->palette[in[x]], 4);
        }
        in = rows->scratch;
    }
    const size_t out_stride = size_t(width) * rows->target->bytes_per_pixel;
    return convert_row(in, rows->layout, width, *rows->target, rows->out + size_t(y) * out_stride);
}

// Sets the transformations, reads the rows and converts them. False after an error of libpng; a
// refusal of the conversion stops it with true.
bool read_rows(png_structp png, png_infop info, Rows* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const Header* header = rows->header;
    if (header->colour_type == PNG_COLOR_TYPE_PALETTE) {
        // Gives each index a byte of its own, value unchanged. tRNS is not expanded here, since
        // libpng would then turn the indexes into colours and convert expects indexes.
        png_set_packing(png);
    } else {
        // Scales as well as widens: a 2-bit grey of 2, binary 10, becomes 10101010, or 170.
        if (header->colour_type == PNG_COLOR_TYPE_GRAY && header->bit_depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (header->transparency)
            png_set_tRNS_to_alpha(png);
    }
    // 7 passes for Adam7, else 1. This and the transformations come before png_read_update_info,
    // which works out the row size from them.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // libpng writes this many bytes at each row pointer, so a difference from the size that
    // decoded was allocated with must stop the reading here.
    if (png_get_rowbytes(png, info) != rows->row_bytes)
        png_error(png, "rows of an unexpected size");
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < header->height; ++y) {
            // A pass of an interlaced picture sets some of a row's pixels and leaves the others,
            // so each row keeps its place between passes. Otherwise every row reuses the same
            // memory and is converted before the next one arrives.
            uint8_t* row = rows->decoded + (header->interlaced ? size_t(y) * rows->row_bytes : 0);
            png_read_row(png, row, nullptr);
            if (!header->interlaced) {
                rows->refusal = convert(rows, row, y);
                if (rows->refusal != EditedRefusal::none)
                    return true;
            }
        }
    }
    if (header->interlaced) {
        for (uint32_t y = 0; y < header->height; ++y) {
            rows->refusal = convert(rows, rows->decoded + size_t(y) * rows->row_bytes, y);
            if (rows->refusal != EditedRefusal::none)
                return true;
        }
    }
    return true;
}

// libpng's structures, destroyed outside the functions that libpng jumps to.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader()
    {
        // info is null if its creation failed, and then only the png structure is there to
        // destroy.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// An error of libpng as a refusal.
EditedRefusal libpng_refusal(const Source& source)
{
    // Tested first, as the message that follows the warning would read as damage.
    if (source.over_limit)
        return EditedRefusal::too_large;
    if (std::strcmp(source.message, "Out of memory") == 0)
        return EditedRefusal::out_of_memory;
    return EditedRefusal::png_damaged;
}

} // namespace

bool looks_like_png(const uint8_t* data, size_t size)
{
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

void read_png(const uint8_t* data, size_t size, const EditedTarget& target, EditedPicture& picture)
{
    picture.kind = EditedFileKind::png;
    // Declared before reader and so destroyed after it: libpng holds its address as long as the
    // structures live.
    Source source{data, size, 0, false, {0}};
    Reader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    if (reader.png)
        reader.info = png_create_info_struct(reader.png);
    if (!reader.png || !reader.info) {
        picture.refusal = EditedRefusal::out_of_memory;
        return;
    }
    png_structp png = reader.png;
    Header header;
    // libpng's sides have 31 bits, so a max_bytes of 5000000000 gives a limit of 2147483647.
    header.side_limit = png_uint_32(std::min<uint64_t>(target.max_bytes, PNG_UINT_31_MAX));
    if (!read_header(png, reader.info, &header)) {
        picture.refusal = libpng_refusal(source);
        if (picture.refusal == EditedRefusal::png_damaged)
            picture.detail = source.message;
        return;
    }
    // Set before the size checks, so a picture refused as too large still carries its dimensions.
    picture.width = header.width;
    picture.height = header.height;

    Rows rows{};
    rows.header = &header;
    rows.target = &target;
    rows.sixteen = header.bit_depth == 16;
    const bool transparency = header.transparency;
    // Foretells what read_rows will make libpng give: a tRNS colour adds an alpha sample, so RGB
    // goes from 3 samples to 4. A new transformation there needs its counterpart here.
    switch (header.colour_type) {
    case PNG_COLOR_TYPE_GRAY:
        rows.samples = transparency ? 2 : 1;
        rows.layout = transparency ? grey_alpha_layout : grey_layout;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        rows.samples = 2;
        rows.layout = grey_alpha_layout;
        break;
    case PNG_COLOR_TYPE_RGB:
        rows.samples = transparency ? 4 : 3;
        rows.layout = transparency ? rgba_layout : rgb_layout;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        rows.samples = 4;
        rows.layout = rgba_layout;
        break;
    // samples counts the index as libpng gives it, while layout describes the 4-byte pixels that
    // convert looks up.
    default: // a palette, whose indexes libpng gives a byte each
        rows.samples = 1;
        rows.layout = transparency ? rgba_layout : rgbx_layout;
        break;
    }
    const uint64_t sample_bytes = rows.sixteen ? 2 : 1;
    rows.row_bytes = size_t(uint64_t(header.width) * uint64_t(rows.samples) * sample_bytes); // below 2^34
    const uint64_t decoded_rows = header.interlaced ? header.height : 1;
    // Counts the whole picture as decoded, even where one row at a time is held, and before any
    // pixels are allocated: 100 by 50 in 16-bit RGBA is 5000 pixels of 8 bytes, 40000.
    if (!fits(uint64_t(header.width) * header.height, uint64_t(rows.samples) * sample_bytes, target.max_bytes)) {
        picture.refusal = EditedRefusal::too_large;
        return;
    }
    picture.refusal = allocate_pixels(picture, header.width, header.height, target);
    if (!picture.ok())
        return;
    ByteBuffer decoded;
    ByteBuffer scratch;
    const bool needs_scratch = rows.sixteen || header.colour_type == PNG_COLOR_TYPE_PALETTE;
    // Four bytes a pixel hold a palette colour, and also a 16-bit row once narrowed, which has at
    // most 4 samples a pixel.
    if (!decoded.allocate(size_t(decoded_rows) * rows.row_bytes) ||
        (needs_scratch && !scratch.allocate(size_t(header.width) * 4))) {
        picture.refusal = EditedRefusal::out_of_memory;
        return;
    }
    rows.decoded = decoded.data();
    rows.scratch = scratch.data();
    rows.out = picture.pixels.data();
    rows.refusal = EditedRefusal::none;

    if (!read_rows(png, reader.info, &rows)) {
        picture.refusal = libpng_refusal(source);
        if (picture.refusal == EditedRefusal::png_damaged)
            picture.detail = source.message;
        return;
    }
    // none after the last row, or the refusal at which convert stopped.
    picture.refusal = rows.refusal;
}

} // namespace edited
} // namespace kit
