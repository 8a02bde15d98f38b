// The two decoding stages on their own, on streams as they come out of
// zlib:
//
//   0  bytes per pixel minus 1, in the low two bits
//   1  width, 16 bits      3  height, 16 bits
//   5  length n of the control stream, 16 bits (cut to what follows)
//   7  n bytes of control stream, then the data stream to the end
//
// A decoded result must survive a round trip through the test encoder:
// the expanded sequence re-encoded expands to itself, and rows of a whole
// number of plane groups re-encode to the expanded sequence they came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/planes.h"
#include "decode/zero_runs.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/encoder.h"

namespace {

constexpr size_t header_size = 7;
// Below the targets' picture limit: every run also re-encodes its result.
constexpr uint64_t max_expanded = uint64_t(1) << 16;

uint32_t load_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < header_size)
        return 0;
    const uint32_t bytes_per_pixel = 1 + (data[0] & 3);
    const uint32_t width = load_le16(data + 1);
    const uint32_t height = load_le16(data + 3);
    const size_t control_length = std::min<size_t>(load_le16(data + 5), size - header_size);
    // Both streams end where their blocks end, so that the address
    // sanitizer sees every read past either: the data stream at the end of
    // the input, the control stream in a block of its own.
    const testkit::Bytes control_block(data + header_size, data + header_size + control_length);
    const uint8_t* control = control_block.data();
    const uint8_t* stream = data + header_size + control_length;
    const uint32_t stream_length = uint32_t(size - header_size - control_length);

    kit::ByteBuffer expanded;
    if (kit::expand_zero_runs(stream, stream_length, control, uint32_t(control_length), max_expanded, expanded) !=
        kit::Error::none)
        return 0;
    fuzzkit::check(!expanded.empty() && expanded.size() <= max_expanded);

    const testkit::Bytes sequence(expanded.data(), expanded.data() + expanded.size());
    const testkit::Streams again = testkit::encode_zero_runs(sequence);
    kit::ByteBuffer re_expanded;
    fuzzkit::check(kit::expand_zero_runs(again.data.data(), uint32_t(again.data.size()), again.control.data(),
                                         uint32_t(again.control.size()), max_expanded,
                                         re_expanded) == kit::Error::none);
    fuzzkit::check(re_expanded.size() == expanded.size() &&
                   std::memcmp(re_expanded.data(), expanded.data(), expanded.size()) == 0);

    const uint32_t length = uint32_t(expanded.size());
    testkit::Bytes rows(length);
    if (kit::unpack_planes(expanded.data(), length, rows.data(), width, height, bytes_per_pixel) != kit::Error::none) {
        fuzzkit::check(uint64_t(width) * bytes_per_pixel * height > length);
        return 0;
    }
    fuzzkit::check(uint64_t(width) * bytes_per_pixel * height <= length);
    if (length % 4 == 0)
        fuzzkit::check(testkit::encode_planes(rows, width, height, bytes_per_pixel) == sequence);
    return 0;
}
