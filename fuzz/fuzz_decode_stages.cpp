// The two decoding stages on their own, on streams as they come out of
// zlib:
//
//   0  bytes per pixel minus 1 in the low two bits; the rows produced per
//      call of the streaming path, minus 1, in the top six
//   1  width, 16 bits      3  height, 16 bits
//   5  length n of the control stream, 16 bits (cut to what follows)
//   7  n bytes of control stream, then the data stream to the end
//
// The programs' streaming path must agree with the plain decoder of the
// test support: the same error in the same place, else the same bytes.
// A result must also survive a round trip through the test encoder: the
// expanded sequence re-encoded expands to itself, and rows of a whole
// number of plane groups re-encode to the expanded sequence they came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/image_block.h"
#include "decode/planes.h"
#include "decode/zero_runs.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/encoder.h"
#include "tests/support/oracle.h"

namespace {

constexpr size_t header_size = 7;
// Below the targets' picture limit: every run also re-encodes its result.
constexpr uint64_t max_expanded = uint64_t(1) << 16;

uint32_t load_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void copy_into(kit::ByteBuffer& buffer, const uint8_t* bytes, size_t size)
{
    fuzzkit::check(buffer.allocate(size));
    if (size != 0)
        std::memcpy(buffer.data(), bytes, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < header_size)
        return 0;
    const uint32_t bytes_per_pixel = 1 + (data[0] & 3);
    const uint32_t rows_per_call = 1 + (data[0] >> 2);
    const uint32_t width = load_le16(data + 1);
    const uint32_t height = load_le16(data + 3);
    const size_t control_length = std::min<size_t>(load_le16(data + 5), size - header_size);
    const uint8_t* control = data + header_size;
    const uint8_t* stream = data + header_size + control_length;
    const size_t stream_length = size - header_size - control_length;

    // Both streams in blocks of their own, so that the address sanitizer
    // sees every read past either.
    kit::CheckedBlock block;
    copy_into(block.control, control, control_length);
    copy_into(block.data, stream, stream_length);
    const kit::Error error =
        kit::check_zero_runs(block.data.data(), uint32_t(block.data.size()), block.control.data(),
                             uint32_t(block.control.size()), max_expanded, block.expanded_length, block.runs,
                             block.quarters);
    testkit::Bytes sequence;
    const kit::Error plain_error =
        testkit::expand_zero_runs(block.data.data(), uint32_t(block.data.size()), block.control.data(),
                                  uint32_t(block.control.size()), max_expanded, sequence);
    fuzzkit::check(error == plain_error);
    if (error != kit::Error::none)
        return 0;
    fuzzkit::check(!sequence.empty() && sequence.size() == block.expanded_length);

    const testkit::Streams again = testkit::encode_zero_runs(sequence);
    testkit::Bytes re_expanded;
    fuzzkit::check(testkit::expand_zero_runs(again.data.data(), uint32_t(again.data.size()), again.control.data(),
                                             uint32_t(again.control.size()), max_expanded,
                                             re_expanded) == kit::Error::none);
    fuzzkit::check(re_expanded == sequence);

    const uint32_t length = uint32_t(sequence.size());
    const bool rows_fit = kit::check_rows_fit(length, width, height, bytes_per_pixel) == kit::Error::none;
    fuzzkit::check(rows_fit == (uint64_t(width) * bytes_per_pixel * height <= length));
    if (!rows_fit)
        return 0;
    const kit::PictureGeometry geometry{width, height, bytes_per_pixel};
    testkit::Bytes plain;
    fuzzkit::check(testkit::whole_picture(block, geometry, plain) == kit::Error::none);
    fuzzkit::check(testkit::streamed_picture(block, geometry, rows_per_call, 1 + data[1] % 97) == plain);
    if (length % 4 == 0)
        fuzzkit::check(testkit::encode_planes(plain, width, height, bytes_per_pixel) == sequence);
    return 0;
}
