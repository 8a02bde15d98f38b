/*
 * Turns the items found by a container walk into output files, or only into the names those files
 * would get. Two visitors share the naming: Conversion reads, decodes and writes each item, while
 * OutputNames looks at no more than the headers and the ends of embedded files. The walk brings
 * the input to each item and calls visit, whose result decides whether it goes on. Problems from
 * the walk and from the items meet in one ProblemLog, which convert_input asks for its result.
 */
#include "converter/conversion.h"

#include <algorithm>

#include "base/file_type.h"
#include "containers/alpha_map.h"
#include "containers/edition.h"
#include "containers/image_names.h"
#include "containers/walk.h"
#include "picture_files/bmp_writer.h"
#include "picture_files/picture_file.h"
#include "picture_files/png_output.h"
#include "picture_files/png_writer.h"

namespace kit {

namespace {

// The output name of an item, without its extension.
std::string item_output_name(const std::string& prefix, const WalkItem& item, const EditionRules& rules)
{
    return make_output_name(prefix, item.numbered, item.frame_index, item.tag_index, item.placement.offset_x,
                            item.placement.offset_y, rules.placement_in_names);
}

// The extension of pictures and alpha maps.
const char* picture_extension(const ConvertOptions& options)
{
    return options.png ? ".png" : ".bmp";
}

// Writes every item of the walk as a file beside the input and reports
// every problem.
class Conversion final : public WalkVisitor {
public:
    Conversion(const std::string& prefix, OutputSink& output, Reporter& reporter, const ConvertOptions& options)
        : prefix_(prefix), output_(output), problems_(reporter), options_(options),
          rules_(edition_rules(options.edition))
    {
    }

    bool visit(ByteReader& input, const WalkItem& item) override
    {
        const std::string name = item_output_name(prefix_, item, rules_);
        switch (item.kind) {
        case ItemKind::picture: return convert_picture(input, item, name);
        case ItemKind::alpha_map: return convert_alpha_map(input, item, name);
        case ItemKind::embedded_file: return convert_embedded_file(input, item, name);
        }
        return false;
    }

    void problem(const std::string& where, const Status& status) override { problems_.report(where, status); }

    bool reported() const { return problems_.reported(); }

private:
    // Decodes the picture block at the input's position and writes it as
    // name + ".bmp" (or ".png"), on its canvas if the edition places
    // pictures there.
    bool convert_picture(ByteReader& input, const WalkItem& item, const std::string& name);
    bool convert_alpha_map(ByteReader& input, const WalkItem& item, const std::string& name);
    bool convert_embedded_file(ByteReader& input, const WalkItem& item, const std::string& name);

    Status write_picture(const std::string& path, CheckedBlock& block, const WalkItem& item);

    const std::string& prefix_;
    OutputSink& output_;
    ProblemLog problems_;
    const ConvertOptions options_;
    const EditionRules& rules_;
};

// Each stage runs only while error is none, so the first failure is the one reported and no file
// is begun after it. The path goes to the log only with the write, since earlier failures concern
// no output file.
bool Conversion::convert_picture(ByteReader& input, const WalkItem& item, const std::string& name)
{
    const std::string path = name + picture_extension(options_);
    // The packed streams are read once the picture's size passes, and let
    // go once inflated: only the inflated streams are held whole, and the
    // rows go to the file as they are reconstructed (picture_file.h), or to
    // the PNG file's picture (png_output.h).
    const uint64_t remaining = input.remaining();
    // A block longer than the rest of the input is refused before it is read: content_size 5000
    // with 1200 bytes left is truncated at once. When the remaining size is unknown, a short input
    // is left to read_block.
    Error error = remaining != ByteReader::unknown_size && item.content_size > remaining
                      ? Error::truncated
                      : check_picture_size(item.geometry, options_.max_picture_bytes);
    ByteBuffer packed;
    if (error == Error::none)
        error = read_block(input, item.content_size, packed);
    CheckedBlock block;
    if (error == Error::none)
        error = inflate_image_block(packed.span(), item.geometry, item.sizes, options_.max_picture_bytes, block);
    packed.reset();
    if (error == Error::none)
        error = check_image_block(item.geometry, options_.max_picture_bytes, block);
    if (error != Error::none)
        return problems_.goes_on(item.where, read_status(input, error));
    return problems_.goes_on(item.where, write_picture(path, block, item), path);
}

// Only the canvas calls take max_picture_bytes, because a canvas can be far larger than the
// picture already checked: at 4 bytes per pixel, a 100 by 100 picture takes 40,000 bytes, but an
// 800 by 600 canvas 1,920,000.
Status Conversion::write_picture(const std::string& path, CheckedBlock& block, const WalkItem& item)
{
    if (options_.png)
        return rules_.places_on_canvas ? place_on_canvas_png(output_, path, block, item.geometry, item.placement,
                                                             options_.max_picture_bytes)
                                       : write_bare_picture_png(output_, path, block, item.geometry);
    return rules_.places_on_canvas
               ? place_on_canvas(output_, path, block, item.geometry, item.placement, options_.max_picture_bytes)
               : write_bare_picture(output_, path, block, item.geometry);
}

bool Conversion::convert_alpha_map(ByteReader& input, const WalkItem& item, const std::string& name)
{
    ByteBuffer packed;
    Error error = read_block(input, item.packed_size, packed);
    ByteBuffer map;
    if (error == Error::none)
        error = inflate_alpha_map(packed.span(), item, options_.max_picture_bytes, map);
    packed.reset();
    if (error != Error::none)
        return problems_.goes_on(item.where, read_status(input, error));
    const std::string path = name + picture_extension(options_);
    // The map holds its top row first and without padding. The PNG takes it so, with the width as
    // row length, while the BMP needs its rows flipped and padded: a row of 5 pixels is 5 bytes in
    // the map and 8 in the file.
    const Status status =
        options_.png ? write_png(output_, path, map.data(), item.geometry.width, item.geometry.width,
                                 item.geometry.height, 1)
                     : write_bmp(output_, path, map.data(), uint32_t(map.size()), item.geometry.width,
                                 item.geometry.height, 1, BMP_FLIP_ROWS | BMP_UNPADDED_ROWS);
    return problems_.goes_on(item.where, status, path);
}

bool Conversion::convert_embedded_file(ByteReader& input, const WalkItem& item, const std::string& name)
{
    ByteBuffer content;
    if (const Error error = read_block(input, item.content_size, content); error != Error::none)
        return problems_.goes_on(item.where, read_status(input, error));
    const std::string extension =
        guess_file_extension(content.data(), uint32_t(content.size()), rules_.embedded_file_types);
    // Content of no recognised type is passed over without a report, and the walk goes on.
    if (extension.empty())
        return true;
    const std::string path = name + extension;
    return problems_.goes_on(item.where, write_whole_file(output_, path, content.span()), path);
}

// Names every output that Conversion would write, from the headers and
// the ends of each embedded file.
class OutputNames final : public WalkVisitor {
public:
    OutputNames(const std::string& prefix, const ConvertOptions& options, std::vector<std::string>& names)
        : prefix_(prefix), options_(options), rules_(edition_rules(options.edition)), names_(names)
    {
    }

    // Pictures and alpha maps are named without being decoded, so one that fails to convert is
    // still listed. Returning true throughout keeps the listing going to the end of the walk.
    bool visit(ByteReader& input, const WalkItem& item) override
    {
        const std::string name = item_output_name(prefix_, item, rules_);
        if (item.kind != ItemKind::embedded_file) {
            names_.push_back(name + picture_extension(options_));
            return true;
        }
        const std::string extension = embedded_file_extension(input, item);
        if (!extension.empty())
            names_.push_back(name + extension);
        return true;
    }

    void problem(const std::string&, const Status&) override {}

private:
    std::string embedded_file_extension(ByteReader& input, const WalkItem& item)
    {
        // Content that the input does not hold whole is not written.
        const uint64_t size = item.content_size;
        if (input.remaining() != ByteReader::unknown_size && size > input.remaining())
            return {};
        uint8_t ends[signature_head_bytes + signature_tail_bytes];
        uint32_t held = 0;
        // Small content is read whole. Anything longer exceeds head and tail together, so the two
        // parts cannot overlap and the seek never goes back: content of 1000 bytes at offset 200
        // has its tail read from 1200 minus signature_tail_bytes. Both parts lie side by side in
        // ends.
        if (size <= sizeof ends) {
            held = uint32_t(input.read(ends, size_t(size)));
        } else {
            held = uint32_t(input.read(ends, signature_head_bytes));
            input.seek(item.content_offset + size - signature_tail_bytes);
            held += uint32_t(input.read(ends + held, signature_tail_bytes));
        }
        // A short read of either part leaves held below the expected count. The bytes may then not
        // be the true head and tail, so no type is guessed from them.
        if (held != std::min<uint64_t>(size, sizeof ends))
            return {};
        return guess_file_extension_from_ends(ends, held, size, rules_.embedded_file_types);
    }

    // Prefix, options and names belong to the caller and must live until the walk is over.
    const std::string& prefix_;
    const ConvertOptions& options_;
    const EditionRules& rules_;
    std::vector<std::string>& names_;
};

} // namespace

std::vector<std::string> list_output_names(ByteReader& input, const std::string& prefix,
                                           const ConvertOptions& options)
{
    std::vector<std::string> names;
    OutputNames visitor(prefix, options, names);
    // The result is not needed: for what is no container the walk visits nothing and the list
    // stays empty.
    walk_container(input, visitor);
    return names;
}

ConvertResult convert_input(ByteReader& input, const std::string& prefix, OutputSink& output, Reporter& reporter,
                            const ConvertOptions& options)
{
    Conversion conversion(prefix, output, reporter, options);
    const bool walked = walk_container(input, conversion);
    // A false result alone does not mean a foreign file: a magic that could not be read is told to
    // the visitor first, so reported() is true and the result is problems.
    if (!walked && !conversion.reported())
        return ConvertResult::not_a_container;
    return conversion.reported() ? ConvertResult::problems : ConvertResult::clean;
}

} // namespace kit
