// Test-side encoder: builds the kit's input formats from pictures that the
// tests draw, so that every decoding test can compare with its origin.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Bytes that vary from one to the next, for contents whose values do not matter.
inline Bytes pattern_bytes(size_t size, uint8_t seed = 0)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// Rows bottom row first, width * bytes_per_pixel bytes each, unpadded.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 0;
    Bytes pixels;

    uint8_t* pixel(uint32_t x, uint32_t y_from_bottom)
    {
        return pixels.data() + (size_t(y_from_bottom) * width + x) * bytes_per_pixel;
    }
};

// A picture filled by a deterministic pattern of the seed: smooth gradients
// with noise and flat areas, so that both run kinds and all byte values
// occur. With bytes_per_pixel 4 the fourth byte is an alpha channel with a
// transparent border.
Picture draw_picture(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, uint32_t seed);

Bytes zlib_pack(const Bytes& bytes, int level = 6);

// Writes bits least significant bit of each byte first.
class BitWriter {
public:
    BitWriter& bit(uint32_t b);
    // n zero bits, a 1, then the n lower digits of value, most significant first.
    BitWriter& gamma(uint32_t value);
    // Zero bits: the start of a gamma code that may never be finished.
    BitWriter& zeros(uint32_t count);
    // 32 zero bits, the 1 and 32 digits: one zero too many for a value of
    // 32 bits.
    BitWriter& too_long_gamma();
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    uint32_t used_ = 8;
};

// A control stream: the kind of the first run (1 copy, 0 zeros), then the
// gamma codes of T and of the runs; more codes may be added.
BitWriter control_stream(uint32_t first_kind, std::initializer_list<uint32_t> gammas);

// The streams of an encoded picture before packing.
struct Streams {
    Bytes data;    // stream 1
    Bytes control; // stream 2
};

// Inverse of the second decoding stage: deltas, zigzag, plane split. The
// length of pixels must be a multiple of 4, or the planes cannot carry it;
// extra bytes past the rows are allowed and kept.
Bytes encode_planes(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel);

// Inverse of the first decoding stage: alternating runs of zero and other bytes.
Streams encode_zero_runs(const Bytes& expanded);

struct EncodedBlock {
    Bytes packed_data; // data stream, zlib
    uint32_t data_size = 0;
    Bytes packed_control; // control stream, zlib
    uint32_t control_size = 0;
};

EncodedBlock pack_streams(const Streams& streams);
// The whole encoder; surplus bytes past the rows may follow in extra.
EncodedBlock encode_picture(const Picture& picture, const Bytes& extra = {});

struct Tag {
    std::string name; // up to 8 bytes
    Bytes content;
};

Tag picture_tag(const EncodedBlock& block, const std::string& name = "img0000");
// map: height rows of width bytes, top row first.
Tag alpha_tag(const Bytes& map, const std::string& name = "img_al");
Tag blob_tag(const Bytes& content, const std::string& name = "img_jpg");

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bit_depth = 32;
    uint32_t offset_x = 0;
    uint32_t offset_y = 0;
    uint32_t canvas_width = 0;
    uint32_t canvas_height = 0;
    std::vector<Tag> tags;
};

// A frame whose geometry is that of the picture, with a picture tag.
Frame frame_for(const Picture& picture, uint32_t offset_x = 0, uint32_t offset_y = 0, uint32_t canvas_width = 0,
                uint32_t canvas_height = 0);

struct Hg3File {
    bool numbered = false; // the leading block's word at offset 16
    std::vector<Frame> frames;
};

Bytes build_hg3(const Hg3File& file);

struct Hg2File {
    bool short_form = false; // streams from offset 80
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bit_depth = 32;
    uint32_t offset_x = 0;
    uint32_t offset_y = 0;
    uint32_t canvas_width = 0;
    uint32_t canvas_height = 0;
    EncodedBlock block;
};

Hg2File hg2_for(const Picture& picture, bool short_form = false);
Bytes build_hg2(const Hg2File& file);

struct ZtEntry {
    std::string name;          // stored as is; 260 bytes leave no room for a NUL
    Bytes packed;              // the zlib stream, or anything
    uint32_t unpacked_size = 0;
    Bytes leading = Bytes(16, 0xA5);
};

ZtEntry zt_entry(const std::string& name, const Bytes& content);
Bytes build_zt(const std::vector<ZtEntry>& entries);

// Small samples of embedded formats, recognised by their signatures.
Bytes sample_png();
Bytes sample_jpeg();

// Little-endian helpers.
void put_le32(Bytes& out, uint32_t value);
void set_le32(Bytes& out, size_t offset, uint32_t value);

} // namespace testkit
