/*
 * Builds the input files of the tests in memory, from drawn pixels up to whole containers. A
 * picture passes through encode_planes, which turns it into small differences split into bit
 * planes, then encode_zero_runs, which separates the nonzero bytes from a bit stream of run
 * lengths, and pack_streams, which compresses both. The resulting block goes into a tag of an HG-3
 * frame or straight into an HG-2 file. Sizes and offsets are written low byte first, except in the
 * PNG sample, which needs the high byte first.
 */
#include "tests/support/encoder.h"

#include <cstring>
#include <stdexcept>
#include <zlib.h>

namespace testkit {

void put_le32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void set_le32(Bytes& out, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.at(offset + i) = uint8_t(value >> (8 * i));
}

namespace {

// Writes exactly size bytes: a shorter name is filled up with zeros, a longer one is cut, and one
// of just that length gets no terminating zero.
void put_name(Bytes& out, const std::string& name, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// xorshift32: the same pictures on every machine.
uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace

// Mixes content that packs well with content that does not. A fixed seed gives the same bytes
// again, provided the loop order stays, because the noise depends on how many values were drawn
// before.
Picture draw_picture(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t seed)
{
    Picture picture{width, height, bytes_per_pixel, Bytes(size_t(width) * height * bytes_per_pixel)};
    // The + 1 makes seed 0 start at 1; from state 0 xorshift would return 0 for ever.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            // Whole 8 by 8 tiles are flat, one in three along each row and column of tiles.
            const bool flat = ((x / 8) + (y / 8) + seed) % 3 == 0;
            // The border is an eighth of each side: 4 pixels for a width of 32, none for a width
            // below 8.
            const bool border = x < width / 8 || x >= width - width / 8 || y < height / 8 || y >= height - height / 8;
            for (uint32_t c = 0; c < bytes_per_pixel; ++c) {
                uint8_t value;
                // The fourth byte is 0 on the border and 128 to 255 inside, so both fully
                // transparent and partly transparent pixels occur.
                if (c == 3)
                    value = border ? 0 : uint8_t(128 + (x * 5 + y * 3) % 128);
                else if (flat)
                    value = uint8_t(seed * 40 + c * 70);
                else
                    value = uint8_t(x * (c + 1) + y * (3 - c) + seed + (next_random(state) & 7));
                p[c] = value;
            }
        }
    }
    return picture;
}

Bytes zlib_pack(const Bytes& bytes, int level)
{
    // compressBound gives the worst case, so the buffer cannot be too small; compress2 then puts
    // the real length in size, to which the buffer is cut.
    uLongf size = compressBound(uLong(bytes.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Fills each byte from its lowest bit: 1, 0, 1 in a fresh byte give 5. used_ counts the bits taken
// in the last byte, and a new byte is added only when another bit needs it, so no empty byte
// trails.
BitWriter& BitWriter::bit(uint32_t b)
{
    if (used_ == 8) {
        bytes_.push_back(0);
        used_ = 0;
    }
    if (b)
        bytes_.back() |= uint8_t(1u << used_);
    ++used_;
    return *this;
}

// Writes n zeros, a one and the n bits below the highest set bit, high bit first. For 5, n is 2
// and the code is 00 1 01; for 1 it is a single 1. Zero has no highest bit, and the search for n
// would not end properly.
BitWriter& BitWriter::gamma(uint32_t value)
{
    if (value == 0)
        throw std::invalid_argument("gamma codes start at 1");
    int n = 31;
    while (!(value >> n))
        --n;
    zeros(uint32_t(n));
    bit(1);
    for (int k = n - 1; k >= 0; --k)
        bit((value >> k) & 1);
    return *this;
}

BitWriter& BitWriter::zeros(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        bit(0);
    return *this;
}

// 32 leading zeros announce 32 more bits after the one, while gamma announces 31 at most. The
// value, 2^33 - 1, does not fit in 32 bits.
BitWriter& BitWriter::too_long_gamma()
{
    zeros(32);
    for (int i = 0; i < 33; ++i)
        bit(1);
    return *this;
}

// Same layout as the control stream of encode_zero_runs, but the numbers are not checked against
// each other, so a total and run lengths that disagree can be written. A value of 0 throws in
// gamma.
BitWriter control_stream(uint32_t first_kind, std::initializer_list<uint32_t> gammas)
{
    BitWriter bits;
    bits.bit(first_kind);
    for (const uint32_t value : gammas)
        bits.gamma(value);
    return bits;
}

// Bytes after the last row, which encode_picture can append, get no difference but still go
// through the zigzag and the planes. Differences wrap at 8 bits, and the zigzag keeps small ones
// small either way: 255 (that is, -1) becomes 1, 127 becomes 254 and 128 becomes 255.
Bytes encode_planes(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel)
{
    const size_t length = pixels.size();
    if (length % 4 != 0)
        throw std::invalid_argument("the planes carry a multiple of 4 bytes");
    const size_t row = size_t(width) * bytes_per_pixel;
    if (row * height > length)
        throw std::invalid_argument("the rows do not fit in the pixels");

    // Differences: from the left in the first row, from above in the others.
    Bytes deltas = pixels;
    // Subtracts from the untouched pixels, not from deltas, whose left neighbour has already been
    // replaced.
    for (size_t i = bytes_per_pixel; i < row && height > 0; ++i)
        deltas[i] = uint8_t(pixels[i] - pixels[i - bytes_per_pixel]);
    for (size_t r = 1; r < height; ++r)
        for (size_t i = 0; i < row; ++i)
            deltas[r * row + i] = uint8_t(pixels[r * row + i] - pixels[(r - 1) * row + i]);

    // Zigzag: 0, -1, 1, -2 ... become 0, 1, 2, 3 ...
    for (uint8_t& d : deltas)
        d = d < 128 ? uint8_t(2 * d) : uint8_t(511 - 2 * d);

    // Bit pair j of plane p's byte k is bits (7 - 2p, 6 - 2p) of byte 4k + j.
    const size_t q = length / 4;
    Bytes planes(length);
    // Each group of four bytes gives one byte to each plane, the top bit pairs to plane 0. The
    // zigzagged bytes 1, 2, 3, 0 leave planes 0 to 2 at zero and give 1 + 8 + 48 = 57 in plane 3.
    // Small differences thus make long zero runs.
    for (size_t k = 0; k < q; ++k) {
        for (uint32_t p = 0; p < 4; ++p) {
            uint8_t byte = 0;
            for (uint32_t j = 0; j < 4; ++j)
                byte |= uint8_t(((deltas[4 * k + j] >> (6 - 2 * p)) & 3) << (2 * j));
            planes[p * q + k] = byte;
        }
    }
    return planes;
}

// Runs of zero and nonzero bytes alternate, so one bit for the first kind is enough. For 0 0 5 7 0
// the control stream holds the bit 0, the total 5 and the lengths 2, 2, 1, and the data is 5 7.
Streams encode_zero_runs(const Bytes& expanded)
{
    if (expanded.empty())
        throw std::invalid_argument("an expanded sequence is never empty");
    Streams streams;
    BitWriter bits;
    bool copy = expanded[0] != 0;
    bits.bit(copy);
    bits.gamma(uint32_t(expanded.size()));
    size_t i = 0;
    while (i < expanded.size()) {
        size_t end = i;
        // Takes at least one byte, since copy matches the byte at i on every pass; gamma therefore
        // never gets a 0.
        while (end < expanded.size() && (expanded[end] != 0) == copy)
            ++end;
        bits.gamma(uint32_t(end - i));
        if (copy)
            streams.data.insert(streams.data.end(), expanded.begin() + long(i), expanded.begin() + long(end));
        i = end;
        copy = !copy;
    }
    streams.control = bits.bytes();
    return streams;
}

EncodedBlock pack_streams(const Streams& streams)
{
    return {zlib_pack(streams.data), uint32_t(streams.data.size()), zlib_pack(streams.control),
            uint32_t(streams.control.size())};
}

// Pixels and extra together must be a nonzero multiple of 4 bytes, or the encoders throw. A 3 by 3
// picture at 3 bytes a pixel has 27 bytes and needs 1 extra.
EncodedBlock encode_picture(const Picture& picture, const Bytes& extra)
{
    Bytes pixels = picture.pixels;
    append(pixels, extra);
    return pack_streams(
        encode_zero_runs(encode_planes(pixels, picture.width, picture.height, picture.bytes_per_pixel)));
}

// The content starts with 24 bytes, 8 zeros and four sizes, each stream's packed size before its
// unpacked one. The packed data and control follow in the order of their sizes.
Tag picture_tag(const EncodedBlock& block, const std::string& name)
{
    Tag tag{name, {}};
    tag.content.assign(8, 0);
    put_le32(tag.content, uint32_t(block.packed_data.size()));
    put_le32(tag.content, block.data_size);
    put_le32(tag.content, uint32_t(block.packed_control.size()));
    put_le32(tag.content, block.control_size);
    append(tag.content, block.packed_data);
    append(tag.content, block.packed_control);
    return tag;
}

Tag alpha_tag(const Bytes& map, const std::string& name)
{
    const Bytes packed = zlib_pack(map);
    Tag tag{name, {}};
    put_le32(tag.content, uint32_t(packed.size()));
    put_le32(tag.content, uint32_t(map.size()));
    append(tag.content, packed);
    return tag;
}

Tag blob_tag(const Bytes& content, const std::string& name)
{
    return {name, content};
}

Frame frame_for(const Picture& picture, uint32_t offset_x, uint32_t offset_y, uint32_t canvas_width,
                uint32_t canvas_height)
{
    Frame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.bit_depth = picture.bytes_per_pixel * 8;
    frame.offset_x = offset_x;
    frame.offset_y = offset_y;
    // A canvas size of 0 means just large enough: a picture 100 wide at offset 20 gets a canvas of
    // 120.
    frame.canvas_width = canvas_width ? canvas_width : picture.width + offset_x;
    frame.canvas_height = canvas_height ? canvas_height : picture.height + offset_y;
    frame.tags.push_back(picture_tag(encode_picture(picture)));
    return frame;
}

Bytes build_hg3(const Hg3File& file)
{
    Bytes out = {'H', 'G', '-', '3'};
    put_le32(out, 0x0C);
    put_le32(out, 0x300);
    for (size_t f = 0; f < file.frames.size(); ++f) {
        const Frame& frame = file.frames[f];
        // Frame header: the first frame's lies inside the leading block.
        put_le32(out, 0);
        put_le32(out, f == 0 && file.numbered ? 1 : 0);
        put_name(out, "stdinfo", 8);
        put_le32(out, frame.tags.empty() ? 0 : 1);
        // 40 is the length in bytes of the ten words that follow, so a word added to that list has
        // to change it.
        put_le32(out, 40);
        for (uint32_t v : {frame.width, frame.height, frame.bit_depth, frame.offset_x, frame.offset_y,
                           frame.canvas_width, frame.canvas_height, 0u, 0u, 0u})
            put_le32(out, v);
        for (size_t t = 0; t < frame.tags.size(); ++t) {
            put_name(out, frame.tags[t].name, 8);
            // Nonzero while another tag follows: three tags get 1, 2 and 0.
            put_le32(out, t + 1 < frame.tags.size() ? uint32_t(t + 1) : 0);
            put_le32(out, uint32_t(frame.tags[t].content.size()));
            append(out, frame.tags[t].content);
        }
    }
    return out;
}

Hg2File hg2_for(const Picture& picture, bool short_form)
{
    Hg2File file;
    file.short_form = short_form;
    file.width = picture.width;
    file.height = picture.height;
    file.bit_depth = picture.bytes_per_pixel * 8;
    file.canvas_width = picture.width;
    file.canvas_height = picture.height;
    file.block = encode_picture(picture);
    return file;
}

// Fields are copied as they stand, so a test can change an Hg2File into one that contradicts
// itself before building it.
Bytes build_hg2(const Hg2File& file)
{
    Bytes out = {'H', 'G', '-', '2'};
    put_le32(out, 0x10);
    put_le32(out, file.short_form ? 32 : 88);
    for (uint32_t v : {file.width, file.height, file.bit_depth, 0u, 0u, uint32_t(file.block.packed_data.size()),
                       file.block.data_size, uint32_t(file.block.packed_control.size()), file.block.control_size, 0u, 0u,
                       file.canvas_width, file.canvas_height, file.offset_x, file.offset_y})
        put_le32(out, v);
    // The words so far take 12 + 15 * 4 = 72 bytes. Zeros fill the header up to 80 or 88, where
    // the packed data begins.
    out.resize(file.short_form ? 80 : 88, 0);
    append(out, file.block.packed_data);
    append(out, file.block.packed_control);
    return out;
}

ZtEntry zt_entry(const std::string& name, const Bytes& content)
{
    ZtEntry entry;
    entry.name = name;
    entry.packed = zlib_pack(content);
    entry.unpacked_size = uint32_t(content.size());
    return entry;
}

// Entries follow one another without a table, each with 16 + 260 + 8 = 284 bytes before its packed
// content. The leading bytes are cut or zero-filled to 16 to keep that fixed.
Bytes build_zt(const std::vector<ZtEntry>& entries)
{
    Bytes out;
    for (const ZtEntry& entry : entries) {
        Bytes leading = entry.leading;
        leading.resize(16, 0);
        append(out, leading);
        put_name(out, entry.name, 260);
        put_le32(out, uint32_t(entry.packed.size()));
        put_le32(out, entry.unpacked_size);
        append(out, entry.packed);
    }
    return out;
}

namespace {

void put_be32(Bytes& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void png_chunk(Bytes& out, const char* type, const Bytes& body)
{
    put_be32(out, uint32_t(body.size()));
    // Marks the chunk type, because the checksum covers type and body but not the length. It is an
    // index, since the inserts may move the buffer.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    append(out, body);
    put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

} // namespace

Bytes sample_png()
{
    // An 8 by 8 RGBA picture: a red square fading out at its edge.
    const uint32_t size = 8;
    Bytes raw;
    for (uint32_t y = 0; y < size; ++y) {
        raw.push_back(0); // no filter
        for (uint32_t x = 0; x < size; ++x) {
            const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            for (uint8_t v : {uint8_t(200), uint8_t(x * 30), uint8_t(y * 30), uint8_t(edge ? 64 : 255)})
                raw.push_back(v);
        }
    }
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, size);
    put_be32(header, size);
    // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing.
    for (uint8_t v : {8, 6, 0, 0, 0})
        header.push_back(v);
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", zlib_pack(raw));
    png_chunk(out, "IEND", {});
    return out;
}

// Holds no image data, only the markers that identify the format. The segment length 0x0010 counts
// its own two bytes and the 14 after them.
Bytes sample_jpeg()
{
    // Start of image and a JFIF marker segment, then end of image.
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
}

} // namespace testkit
