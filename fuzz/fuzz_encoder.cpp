// The image block encoder on any pixels: the block it makes of any small
// picture decodes, by the kit's decoder a range of rows at a time and by
// the plain decoder of the test support, to exactly those pixels, followed
// by zeros up to T.
//
// Input:
//   0  bytes per pixel minus 1 in bits 0-1; bit 2: the caller's rows top row
//      first; bit 3: 3 bytes between the rows; bits 4-7: the level, 0 to 12
//      (13 to 15 as 6)
//   1  width (0 to 255)        2  height (0 to 255)
//   3  the rows produced per call of the kit's decoder, minus 1
//   4  the pixel bytes, repeated to fill the rows (zeros if there are none)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/image_block.h"
#include "encode/image_block_encoder.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/oracle.h"

namespace {

constexpr size_t header_size = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < header_size)
        return 0;
    const uint32_t bytes_per_pixel = 1 + (data[0] & 3);
    const kit::RowOrder order = data[0] & 4 ? kit::RowOrder::top_down : kit::RowOrder::bottom_up;
    const size_t gap = data[0] & 8 ? 3 : 0;
    const int level = data[0] >> 4 <= kit::MAX_DEFLATE_LEVEL ? data[0] >> 4 : kit::DEFAULT_DEFLATE_LEVEL;
    const uint32_t width = data[1], height = data[2];
    const uint32_t rows_per_call = 1 + data[3];
    const uint8_t* pixels = data + header_size;
    const size_t pixel_bytes = size - header_size;

    // The picture bottom row first, and the caller's rows as the order and
    // the gap lay them out, in a block of their own for the address sanitizer.
    const size_t row = size_t(width) * bytes_per_pixel;
    std::vector<uint8_t> picture(row * height);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = pixel_bytes ? pixels[i % pixel_bytes] : 0;
    const size_t stride = row + gap;
    std::vector<uint8_t> rows(stride * height);
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < row; ++i)
            rows[(order == kit::RowOrder::bottom_up ? y : height - 1 - y) * stride + i] = picture[y * row + i];

    const kit::PictureGeometry geometry{width, height, bytes_per_pixel};
    kit::EncodedBlock block;
    fuzzkit::check(kit::encode_image_block(rows.empty() ? nullptr : rows.data(), stride, order, geometry, level,
                                           block) == kit::Error::none);
    std::vector<uint8_t> packed(block.data_packed.data(), block.data_packed.data() + block.data_packed.size());
    packed.insert(packed.end(), block.control_packed.data(), block.control_packed.data() + block.control_packed.size());
    fuzzkit::check(block.sizes.data_packed_size == block.data_packed.size() &&
                   block.sizes.control_packed_size == block.control_packed.size());

    kit::CheckedBlock checked;
    fuzzkit::check(kit::decode_image_block({packed.data(), packed.size()}, geometry, block.sizes, UINT32_MAX,
                                           checked) == kit::Error::none);
    const uint64_t length = picture.size() < 4 ? 4 : (picture.size() + 3) / 4 * 4;
    fuzzkit::check(checked.expanded_length == length);
    const testkit::Bytes streamed = testkit::streamed_picture(checked, geometry, rows_per_call);
    testkit::Bytes plain;
    fuzzkit::check(testkit::whole_picture(checked, geometry, plain) == kit::Error::none);
    fuzzkit::check(streamed.size() == length && plain == streamed);
    for (size_t i = 0; i < length; ++i)
        fuzzkit::check(streamed[i] == (i < picture.size() ? picture[i] : 0));
    return 0;
}
