/*
 * Reads the header of an HG-2 container, in its long or short form, and hands the one picture
 * behind it to the conversion.
 */
#include "converter/hg2.h"

#include "converter/output_name.h"

namespace kit {

namespace {

constexpr uint32_t long_header_size = 88;
constexpr uint32_t short_header_size = 80;
constexpr uint32_t short_form_marker = 32;

} // namespace

void convert_hg2(Conversion& conversion, const std::string& prefix)
{
    uint8_t header[long_header_size] = {};
    const size_t got = conversion.input.read(header, sizeof header);
    const bool short_form = got >= 12 && load_le32(header + 8) == short_form_marker;
    const uint32_t header_size = short_form ? short_header_size : long_header_size;
    // An input of 84 bytes is enough for the short form's 80, but truncated without the marker,
    // which then asks for 88.
    if (got < header_size) {
        conversion.carry_on("header", Error::truncated);
        return;
    }
    // The read took up to 88 bytes, so in the short form the input goes back to 80, where the
    // content starts.
    conversion.input.seek(header_size);

    // The stored depth is in bits: 24 >> 3 gives 3 bytes per pixel.
    const PictureGeometry geometry{load_le32(header + 12), load_le32(header + 16), load_le32(header + 20) >> 3};
    const BlockSizes sizes{load_le32(header + 32), load_le32(header + 36), load_le32(header + 40),
                           load_le32(header + 44)};
    const Placement placement{load_le32(header + 56), load_le32(header + 60), int32_t(load_le32(header + 64)),
                              int32_t(load_le32(header + 68))};
    const std::string name = make_output_name(prefix, false, 0, 0, uint32_t(placement.offset_x),
                                              uint32_t(placement.offset_y), conversion.options.edition);
    conversion.convert_picture("picture", name, geometry, placement, sizes);
}

} // namespace kit
