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
    // A failed read reaches the walk as an early end of the input.
    const Status failed_read = read_failure(input);
    const Status& told = failed_read.ok() ? status : failed_read;
    if (told.error == Error::read_failed && read_failure_reported)
        return false;
    read_failure_reported = told.error == Error::read_failed;
    reported = true;
    const bool output_failure = told.error == Error::open_failed || told.error == Error::write_failed;
    reporter.report({is_file_failure(told.error) ? std::string() : where, told,
                     output_failure ? output_path : std::string()});
    return !ends_walk(told.error);
}

bool Conversion::convert_picture(const std::string& where, const std::string& name, const PictureGeometry& geometry,
                                 const Placement& placement, const BlockSizes& sizes)
{
    const std::string path = name + ".bmp";
    // Only the inflated streams are held whole; the rows go to the file as
    // they are reconstructed.
    CheckedBlock block;
    const Status status = decode_image_block(input, geometry, sizes, options.max_picture_bytes, block);
    if (!status.ok())
        return carry_on(where, status);
    if (options.edition == Edition::v1_03)
        return carry_on(where,
                        place_on_canvas(output, path, block, geometry, placement, options.max_picture_bytes), path);
    return carry_on(where, write_bare_picture(output, path, block, geometry), path);
}

ConvertResult convert_input(ByteReader& input, const std::string& prefix, OutputSink& output, Reporter& reporter,
                            const ConvertOptions& options)
{
    uint8_t magic[4] = {};
    input.read(magic, sizeof magic);
    input.seek(0);

    Conversion conversion(input, output, reporter, options);
    if (!read_failure(input).ok())
        conversion.carry_on({}, read_failure(input));
    else if (std::memcmp(magic, "HG-3", 4) == 0)
        walk_hg3(conversion, prefix);
    else if (std::memcmp(magic, "HG-2", 4) == 0)
        convert_hg2(conversion, prefix);
    else
        return ConvertResult::not_a_container;
    // Also a read that failed where the walk may end, between two frames.
    conversion.carry_on({}, read_failure(input));
    return conversion.reported ? ConvertResult::problems : ConvertResult::clean;
}

} // namespace kit
