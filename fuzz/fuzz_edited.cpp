// Any bytes as an edited PNG or BMP file, read into every stored depth:
// never a crash, never more memory than the limits allow, and the depths
// agree with one another: a file that a picture of 1 to 3 bytes a pixel
// takes gives the same colours, opaque, to a 4-byte one.
//
// Input: a byte whose low two bits are the stored bytes per pixel - 1, bit
// 2 the target's fourth_bytes_zero and bit 3 its top_bit; then the file.
#include <cstddef>
#include <cstdint>

#include "edited/conversion.h"
#include "edited/edited_picture.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_bound.h"

namespace {

// Small enough for thousands of runs a second, large enough for a picture
// of 256 by 256 pixels of 4 bytes.
constexpr uint64_t max_bytes = uint64_t(1) << 18;

// What a run may hold at once: the pixels returned and the file's decoded
// pixels (each within max_bytes), a row of 8-bit channels (4 bytes a pixel
// of a row of at most max_bytes pixels), libpng's two rows of at most
// max_bytes each and its own state, zlib's window among it.
constexpr uint64_t memory_bound = 8 * max_bytes + (uint64_t(1) << 20);

kit::EditedPicture read(const uint8_t* file, size_t size, const kit::EditedTarget& target)
{
    fuzzkit::AllocationWatch watch(memory_bound);
    kit::EditedPicture picture = kit::read_edited_picture(file, size, target);
    fuzzkit::show_peak(watch.peak(), memory_bound);
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    kit::EditedTarget target;
    target.bytes_per_pixel = (data[0] & 3) + 1u;
    target.fourth_bytes_zero = data[0] & 4;
    target.top_bit = data[0] & 8;
    target.max_bytes = max_bytes;
    const uint8_t* file = data + 1;
    const size_t file_size = size - 1;

    const kit::EditedPicture picture = read(file, file_size, target);
    if (!picture.ok()) {
        fuzzkit::check(picture.pixels.empty());
        return 0;
    }
    const uint64_t expected = uint64_t(picture.width) * picture.height * target.bytes_per_pixel;
    fuzzkit::check(picture.pixels.size() == expected && expected <= max_bytes);
    fuzzkit::check(picture.bytes_per_pixel == target.bytes_per_pixel);
    if (target.bytes_per_pixel == 4)
        return 0;

    // The same file into 4 bytes a pixel, with alpha 255 where it has none.
    kit::EditedTarget wide = target;
    wide.bytes_per_pixel = 4;
    wide.fourth_bytes_zero = false;
    const kit::EditedPicture bgra = read(file, file_size, wide);
    fuzzkit::check(bgra.ok() && bgra.width == picture.width && bgra.height == picture.height);
    const size_t count = size_t(picture.width) * picture.height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bgra.pixels.data() + 4 * i;
        const uint8_t* q = picture.pixels.data() + target.bytes_per_pixel * i;
        switch (target.bytes_per_pixel) {
        case 3: fuzzkit::check(p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == 255); break;
        case 1: fuzzkit::check(p[0] == q[0] && p[1] == q[0] && p[2] == q[0] && p[3] == 255); break;
        case 2: {
            // Bit 15 and alpha aside: a 16-bit BMP file's words are taken
            // as they are.
            using kit::edited::narrow5;
            const unsigned word = q[0] | unsigned(q[1]) << 8;
            fuzzkit::check((word & 0x7FFF) ==
                           (unsigned(narrow5(p[2])) << 10 | unsigned(narrow5(p[1])) << 5 | narrow5(p[0])));
            break;
        }
        }
    }
    return 0;
}
