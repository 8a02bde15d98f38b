#include "converter/conversion.h"

#include <cstring>

#include "common/bmp_writer.h"
#include "converter/hg2.h"
#include "converter/hg3_walk.h"

namespace kit {

bool Conversion::carry_on(const std::string& where, const Status& status, const std::string& output_path)
{
    if (status.ok())
        return true;
    reported = true;
    const bool output_failure = status.error == Error::open_failed || status.error == Error::write_failed;
    reporter.report({output_failure ? std::string() : where, status, output_failure ? output_path : std::string()});
    return !ends_walk(status.error);
}

bool Conversion::convert_picture(const std::string& where, const std::string& name, const PictureGeometry& geometry,
                                 const Placement& placement, const BlockSizes& sizes)
{
    const std::string path = name + ".bmp";
    if (options.edition != Edition::v1_03) {
        // The rows go to the file as they are reconstructed; only the
        // inflated streams are held whole.
        CheckedBlock block;
        Status status = check_image_block(input, geometry, sizes, options.max_picture_bytes, block);
        if (!status.ok())
            return carry_on(where, status);
        return carry_on(where, write_checked_picture(output, path, block, geometry), path);
    }

    ByteBuffer picture;
    Status status = decode_image_block(input, geometry, sizes, options.max_picture_bytes, picture);
    if (!status.ok())
        return carry_on(where, status);
    ByteBuffer canvas;
    status = place_on_canvas(picture.data(), geometry.width, geometry.height, geometry.bytes_per_pixel, placement,
                             options.max_picture_bytes, canvas);
    picture.reset();
    if (!status.ok())
        return carry_on(where, status);
    status = write_bmp(output, path, canvas.data(), uint32_t(canvas.size()), placement.canvas_width,
                       placement.canvas_height, geometry.bytes_per_pixel, 0);
    return carry_on(where, status, path);
}

ConvertResult convert_input(ByteReader& input, const std::string& prefix, OutputSink& output, Reporter& reporter,
                            const ConvertOptions& options)
{
    uint8_t magic[4] = {};
    input.read(magic, sizeof magic);
    input.seek(0);

    Conversion conversion(input, output, reporter, options);
    if (std::memcmp(magic, "HG-3", 4) == 0)
        walk_hg3(conversion, prefix);
    else if (std::memcmp(magic, "HG-2", 4) == 0)
        convert_hg2(conversion, prefix);
    else
        return ConvertResult::not_a_container;
    return conversion.reported ? ConvertResult::problems : ConvertResult::clean;
}

} // namespace kit
