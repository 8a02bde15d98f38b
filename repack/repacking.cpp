#include "repack/repacking.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "base/file_type.h"
#include "base/strings.h"
#include "containers/alpha_map.h"
#include "containers/edition.h"
#include "containers/picture_rows.h"
#include "containers/pixel_formats.h"
#include "edited/edited_picture.h"
#include "encode/deflate.h"
#include "encode/image_block_encoder.h"
#include "repack/container_writer.h"

namespace kit {

namespace {

// The pixels of one picture or alpha map, top row first, packed.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 0;
    ByteBuffer bytes;
};

std::string size_text(uint32_t width, uint32_t height)
{
    return format_string("%u x %u", width, height);
}

// The stored pixels of a picture or alpha map, at the picture's own size.
Error stored_pixels(ByteSpan original, const CatalogueItem& item, uint64_t max_bytes, Pixels& pixels)
{
    const WalkItem& walk = item.walk;
    const ByteSpan content{original.data + walk.content_offset, size_t(walk.content_size)};
    pixels.width = walk.geometry.width;
    pixels.height = walk.geometry.height;
    if (item.kind == CatalogueKind::alpha_map) {
        pixels.bytes_per_pixel = 1;
        ByteBuffer map;
        if (const Error error = inflate_alpha_map(content, walk, max_bytes, map); error != Error::none)
            return error;
        if (!pixels.bytes.allocate(size_t(pixels.width) * pixels.height))
            return Error::out_of_memory;
        std::copy(map.data(), map.data() + pixels.bytes.size(), pixels.bytes.data());
        return Error::none;
    }
    pixels.bytes_per_pixel = walk.geometry.bytes_per_pixel;
    const RowLayout layout(pixels.width, pixels.height, pixels.bytes_per_pixel, PixelFormat::native, 0, false);
    if (!layout.valid())
        return Error::picture_size_overflows;
    if (!pixels.bytes.allocate(size_t(layout.buffer_bytes())))
        return Error::out_of_memory;
    uint8_t nothing = 0;
    return decode_picture_rows(content, walk, max_bytes, false, layout, PixelFormat::native, true,
                               pixels.bytes.size() == 0 ? &nothing : pixels.bytes.data());
}

// Whether a 4-byte picture's fourth bytes are all value.
bool fourth_bytes_all(const Pixels& pixels, uint8_t value)
{
    if (pixels.bytes_per_pixel != 4)
        return false;
    for (size_t i = 3; i < pixels.bytes.size(); i += 4)
        if (pixels.bytes.data()[i] != value)
            return false;
    return true;
}

bool fourth_bytes_all_zero(const Pixels& pixels)
{
    return fourth_bytes_all(pixels, 0);
}

// A pixel of a canvas picture that lies outside the frame's picture must
// be what edition 1.03 put there, black, or transparent. Bit 15 of a 5-5-5
// word carries no colour.
bool blank(const uint8_t* pixel, uint32_t bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    case 2: return pixel[0] == 0 && (pixel[1] & 0x7F) == 0;
    case 4: return pixel[3] == 0 || (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0);
    default:
        for (uint32_t b = 0; b < bytes_per_pixel; ++b)
            if (pixel[b] != 0)
                return false;
        return true;
    }
}

// The canvas picture cut back to the rectangle where the frame's picture
// lies; the parts of the picture off the canvas are kept as stored.
Error cut_from_canvas(const uint8_t* canvas, const Placement& placement, const Pixels& stored, Pixels& cut)
{
    const uint32_t bpp = stored.bytes_per_pixel;
    cut.width = stored.width;
    cut.height = stored.height;
    cut.bytes_per_pixel = bpp;
    if (!cut.bytes.allocate(stored.bytes.size()))
        return Error::out_of_memory;
    std::copy(stored.bytes.data(), stored.bytes.data() + stored.bytes.size(), cut.bytes.data());
    const int64_t left = placement.offset_x;
    const int64_t top = placement.offset_y;
    for (uint32_t y = 0; y < placement.canvas_height; ++y) {
        for (uint32_t x = 0; x < placement.canvas_width; ++x) {
            const uint8_t* pixel = canvas + (size_t(y) * placement.canvas_width + x) * bpp;
            const int64_t px = int64_t(x) - left;
            const int64_t py = int64_t(y) - top;
            if (px >= 0 && py >= 0 && px < int64_t(stored.width) && py < int64_t(stored.height)) {
                std::memcpy(cut.bytes.data() + (size_t(py) * stored.width + size_t(px)) * bpp, pixel, bpp);
            } else if (!blank(pixel, bpp)) {
                return Error::canvas_not_blank;
            }
        }
    }
    return Error::none;
}

const char* kind_word(CatalogueKind kind)
{
    switch (kind) {
    case CatalogueKind::picture: return "picture";
    case CatalogueKind::alpha_map: return "alpha map";
    case CatalogueKind::embedded_file:
    case CatalogueKind::unknown_file: return "file";
    case CatalogueKind::entry: return "entry";
    case CatalogueKind::problem: break;
    }
    return "item";
}

// Whether what follows a prefix in a file's name has the shape of the
// programs' outputs: rorerar's "+000+001+x8y4.png" (each part optional),
// zadero's "+004+name".
using OutputShape = bool (*)(const std::string& rest);

size_t digits_at(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

bool image_output_shape(const std::string& rest)
{
    size_t at = 0;
    for (int part = 0; part < 2 && at + 4 <= rest.size() && rest[at] == '+' && digits_at(rest, at + 1) >= 3; ++part)
        at += 1 + digits_at(rest, at + 1);
    if (rest.compare(at, 2, "+x") == 0) {
        at += 2;
        at += rest.compare(at, 1, "-") == 0;
        const size_t x = digits_at(rest, at);
        if (x == 0 || at + x >= rest.size() || rest[at + x] != 'y')
            return false;
        at += x + 1;
        at += rest.compare(at, 1, "-") == 0;
        const size_t y = digits_at(rest, at);
        if (y == 0)
            return false;
        at += y;
    }
    return at < rest.size() && rest[at] == '.' && rest.find_first_of("+/\\", at) == std::string::npos;
}

bool entry_output_shape(const std::string& rest)
{
    const size_t digits = rest.empty() || rest[0] != '+' ? 0 : digits_at(rest, 1);
    return digits >= 3 && rest.size() > digits + 2 && rest[1 + digits] == '+';
}

// Files under the prefix that have the shape of an output but match no
// item: told, never added.
void tell_unmatched_files(EditedFiles& files, const std::string& prefix, OutputShape shape,
                          const std::set<std::string>& matched, ProblemLog& problems, Repacked& result)
{
    for (const std::string& path : files.paths_beginning(prefix)) {
        if (matched.count(path) || !shape(path.substr(prefix.size())))
            continue;
        problems.report(path, Error::edited_file_unmatched);
        result.unmatched_files = true;
    }
}

class ContainerRepack {
public:
    ContainerRepack(ByteSpan original, const std::string& container_path, const std::string& source_prefix,
                    EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
        : original_(original), container_path_(container_path), prefix_(source_prefix), files_(files),
          settings_(settings), problems_(problems)
    {
    }

    Repacked run();

private:
    // The file that stands for the item, if any; false where one cannot be
    // chosen (told).
    bool find_file(const CatalogueItem& item, std::string& path);
    bool take_pixels(size_t index, const std::string& path);
    bool take_file(size_t index, const std::string& path);
    bool encode(size_t index, const Pixels& pixels);
    bool check_frame_sizes();
    void tell_unmatched();
    bool refuse(const std::string& where, Error error, const std::string& detail = {})
    {
        problems_.report(where, error, {}, detail);
        return false;
    }

    ByteSpan original_;
    const std::string& container_path_;
    const std::string& prefix_;
    EditedFiles& files_;
    const RepackSettings& settings_;
    ProblemLog& problems_;
    Catalogue catalogue_;
    std::vector<NewContent> contents_;
    std::set<std::string> matched_;
    // The size that each replaced picture or alpha map comes in, by frame.
    struct Sized {
        size_t item;
        std::string path;
        uint32_t width;
        uint32_t height;
    };
    std::map<uint32_t, std::vector<Sized>> sized_;
    Repacked result_;
};

Repacked ContainerRepack::run()
{
    CatalogueOptions options;
    options.edition = &edition_rules(settings_.canvas ? Edition::v1_03 : Edition::v1_04);
    options.max_picture_bytes = settings_.max_picture_bytes;
    options.max_items = UINT32_MAX;
    catalogue_ = list_container_items(original_, options);
    if (catalogue_.kind == ContainerKind::unknown) {
        refuse("header", Error::container_damaged, describe(Error::not_a_container));
        return std::move(result_);
    }
    bool clean = true;
    for (const CatalogueItem& item : catalogue_.items)
        if (item.problem != Error::none) {
            clean = refuse(item.walk.where, Error::container_damaged, describe(item.problem));
        }
    if (!clean)
        return std::move(result_);
    for (size_t i = 0; i < catalogue_.items.size(); ++i) {
        const CatalogueItem& item = catalogue_.items[i];
        std::string path;
        if (!find_file(item, path)) {
            clean = false;
            continue;
        }
        if (path.empty() && !(settings_.recompress && has_pixels(item)))
            continue;
        const bool taken = has_pixels(item) ? take_pixels(i, path) : take_file(i, path);
        clean = clean && taken;
    }
    clean = clean && check_frame_sizes();
    tell_unmatched();
    if (!clean)
        return std::move(result_);
    std::vector<NewFrameSize> sizes;
    for (const auto& [frame, items] : sized_) {
        const CatalogueItem& first = catalogue_.items[items.front().item];
        if (items.front().width != first.walk.geometry.width || items.front().height != first.walk.geometry.height)
            sizes.push_back({frame, items.front().width, items.front().height});
    }
    if (const Error error = write_repacked_container(original_, catalogue_, contents_, sizes, result_.bytes);
        error != Error::none) {
        refuse(container_path_, Error::edit_refused, "the repacked container would pass 4 GiB");
        return std::move(result_);
    }
    result_.writable = true;
    return std::move(result_);
}

bool ContainerRepack::find_file(const CatalogueItem& item, std::string& path)
{
    path.clear();
    const std::string name = prefix_ + item.name_suffix;
    if (has_pixels(item)) {
        const std::string png = name + ".png";
        const std::string bmp = name + ".bmp";
        const bool has_png = files_.exists(png);
        const bool has_bmp = files_.exists(bmp);
        if (has_png)
            matched_.insert(png);
        if (has_bmp)
            matched_.insert(bmp);
        if (has_png && has_bmp)
            return refuse(png, Error::edited_twice);
        path = has_png ? png : has_bmp ? bmp : std::string();
        return true;
    }
    if (item.kind == CatalogueKind::embedded_file) {
        const std::string file = name + item.extension;
        if (files_.exists(file)) {
            matched_.insert(file);
            path = file;
        }
    }
    return true;
}

bool ContainerRepack::take_pixels(size_t index, const std::string& path)
{
    const CatalogueItem& item = catalogue_.items[index];
    const PictureGeometry& geometry = item.walk.geometry;
    const uint32_t bytes_per_pixel = item.kind == CatalogueKind::alpha_map ? 1 : geometry.bytes_per_pixel;
    Pixels stored;
    if (path.empty()) { // --recompress: the stored pixels anew
        if (const Error error = stored_pixels(original_, item, settings_.max_picture_bytes, stored);
            error != Error::none)
            return refuse(item.walk.where, Error::container_damaged, describe(error));
        return encode(index, stored);
    }

    // The file's pixels first, then the stored ones: a picture is held at
    // most twice, beside the container, until the two are compared.
    std::vector<uint8_t> bytes;
    if (const Status status = files_.read(path, bytes); !status.ok()) {
        problems_.report({}, status, path);
        return false;
    }
    const Placement& placement = item.walk.placement;
    const bool on_canvas = settings_.canvas && item.kind == CatalogueKind::picture;
    EditedTarget target;
    target.bytes_per_pixel = bytes_per_pixel;
    target.width = on_canvas ? placement.canvas_width : geometry.width;
    target.height = on_canvas ? placement.canvas_height : geometry.height;
    target.max_bytes = settings_.max_picture_bytes;
    EditedPicture edited = read_edited_picture(bytes.data(), bytes.size(), target);
    bytes = {};
    if (!edited.ok())
        return refuse(path, Error::edit_refused, edited.message());
    if (on_canvas && !edited.same_size)
        return refuse(path, Error::edited_size_differs,
                      size_text(edited.width, edited.height) + ", the canvas " +
                          size_text(placement.canvas_width, placement.canvas_height));
    if (const Error error = stored_pixels(original_, item, settings_.max_picture_bytes, stored); error != Error::none)
        return refuse(item.walk.where, Error::container_damaged, describe(error));

    Pixels pixels;
    if (on_canvas) {
        if (const Error error = cut_from_canvas(edited.pixels.data(), placement, stored, pixels); error != Error::none)
            return refuse(path, error);
        edited.pixels.reset();
    } else {
        pixels.width = edited.width;
        pixels.height = edited.height;
        pixels.bytes_per_pixel = bytes_per_pixel;
        pixels.bytes = std::move(edited.pixels);
    }
    // A 4-byte picture whose fourth bytes were all 0 carries no alpha, and
    // shows opaque: a file that is opaque throughout (RGB, as --png writes
    // it) keeps those fourth bytes 0.
    if (fourth_bytes_all_zero(stored) && fourth_bytes_all(pixels, 255))
        for (size_t i = 3; i < pixels.bytes.size(); i += 4)
            pixels.bytes.data()[i] = 0;
    // Bit 15 of a 5-5-5 word carries no colour: kept as stored where the
    // picture keeps its size.
    if (bytes_per_pixel == 2 && pixels.bytes.size() == stored.bytes.size())
        for (size_t i = 1; i < pixels.bytes.size(); i += 2)
            pixels.bytes.data()[i] = uint8_t((pixels.bytes.data()[i] & 0x7F) | (stored.bytes.data()[i] & 0x80));
    sized_[item.walk.frame_index].push_back({index, path, pixels.width, pixels.height});
    const bool same = pixels.width == stored.width && pixels.height == stored.height &&
                      pixels.bytes.size() == stored.bytes.size() &&
                      std::equal(pixels.bytes.data(), pixels.bytes.data() + pixels.bytes.size(), stored.bytes.data());
    stored.bytes.reset();
    if (same && !settings_.recompress)
        return true;
    return encode(index, pixels);
}

bool ContainerRepack::encode(size_t index, const Pixels& pixels)
{
    const CatalogueItem& item = catalogue_.items[index];
    NewContent content;
    content.item = index;
    if (item.kind == CatalogueKind::alpha_map) {
        ByteBuffer packed;
        if (const Error error = deflate_zlib(pixels.bytes.span(), settings_.level, packed);
            error != Error::none)
            return refuse(item.walk.where, Error::edit_refused, describe(error));
        content.bytes.assign(packed.data(), packed.data() + packed.size());
        content.declared_size = uint32_t(pixels.bytes.size());
    } else {
        EncodedBlock block;
        const PictureGeometry geometry{pixels.width, pixels.height, pixels.bytes_per_pixel};
        const size_t stride = size_t(pixels.width) * pixels.bytes_per_pixel;
        if (const Error error = encode_image_block(pixels.bytes.data(), stride, RowOrder::top_down, geometry,
                                                   settings_.level, block);
            error != Error::none)
            return refuse(item.walk.where, Error::edit_refused, describe(error));
        content.sizes = block.sizes;
        content.bytes.reserve(block.data_packed.size() + block.control_packed.size());
        content.bytes.assign(block.data_packed.data(), block.data_packed.data() + block.data_packed.size());
        content.bytes.insert(content.bytes.end(), block.control_packed.data(),
                             block.control_packed.data() + block.control_packed.size());
    }
    contents_.push_back(std::move(content));
    result_.replaced.push_back({item.name_suffix, item.kind, pixels.width, pixels.height,
                                item.kind == CatalogueKind::alpha_map ? 8 : pixels.bytes_per_pixel * 8, 0});
    return true;
}

bool ContainerRepack::take_file(size_t index, const std::string& path)
{
    const CatalogueItem& item = catalogue_.items[index];
    std::vector<uint8_t> bytes;
    if (const Status status = files_.read(path, bytes); !status.ok()) {
        problems_.report({}, status, path);
        return false;
    }
    const uint8_t* stored = original_.data + item.walk.content_offset;
    if (bytes.size() == item.walk.content_size && std::equal(bytes.begin(), bytes.end(), stored))
        return true;
    if (bytes.size() > UINT32_MAX)
        return refuse(path, Error::edit_refused, "file larger than 4 GiB");
    // The file's name comes from its type, told by its first and last
    // bytes: a file of another type would come out under another name.
    const EditionRules& rules = edition_rules(settings_.canvas ? Edition::v1_03 : Edition::v1_04);
    if (guess_file_extension(bytes.data(), uint32_t(bytes.size()), rules.embedded_file_types) != item.extension)
        return refuse(path, Error::edit_refused, "not a file of the type " + item.extension + " by its first bytes");
    result_.replaced.push_back({item.name_suffix, item.kind, 0, 0, 0, bytes.size()});
    NewContent content;
    content.item = index;
    content.bytes = std::move(bytes);
    contents_.push_back(std::move(content));
    return true;
}

bool ContainerRepack::check_frame_sizes()
{
    bool clean = true;
    for (const auto& [frame, items] : sized_) {
        const CatalogueItem& item = catalogue_.items[items.front().item];
        const PictureGeometry& stored = item.walk.geometry;
        const auto found = std::find_if(items.begin(), items.end(), [&](const Sized& s) {
            return s.width != stored.width || s.height != stored.height;
        });
        if (found == items.end())
            continue;
        // Every picture and alpha map of the frame in the new size.
        const Sized& resized = *found;
        size_t in_new_size = 0;
        for (const Sized& s : items)
            in_new_size += s.width == resized.width && s.height == resized.height;
        size_t pixel_items = 0;
        for (const CatalogueItem& other : catalogue_.items)
            pixel_items += has_pixels(other) && other.walk.frame_index == frame;
        if (in_new_size < pixel_items) {
            clean = refuse(resized.path, Error::edited_size_differs,
                           size_text(resized.width, resized.height) + ", the frame's other pictures " +
                               size_text(stored.width, stored.height));
            continue;
        }
        const Placement& placement = item.walk.placement;
        if (int64_t(placement.offset_x) + resized.width > int64_t(placement.canvas_width) ||
            int64_t(placement.offset_y) + resized.height > int64_t(placement.canvas_height))
            clean = refuse(resized.path, Error::edited_off_canvas,
                           format_string("%s at %d, %d on a canvas of %s", size_text(resized.width, resized.height).c_str(),
                                         placement.offset_x, placement.offset_y,
                                         size_text(placement.canvas_width, placement.canvas_height).c_str()));
    }
    return clean;
}

void ContainerRepack::tell_unmatched()
{
    tell_unmatched_files(files_, prefix_, image_output_shape, matched_, problems_, result_);
}

Repacked repack_entries(ByteSpan original, const std::string& archive_path, const std::string& prefix,
                        EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
{
    Repacked result;
    const Catalogue catalogue = list_archive_entries(original);
    std::vector<NewContent> contents;
    std::set<std::string> matched;
    bool clean = true;
    for (const CatalogueItem& entry : catalogue.items)
        if (entry.problem != Error::none) {
            problems.report(entry.walk.where, Error::container_damaged, {}, describe(entry.problem));
            clean = false;
        }
    for (size_t i = 0; clean && i < catalogue.items.size(); ++i) {
        const CatalogueItem& entry = catalogue.items[i];
        if (!zt_entry_has_data(entry.entry))
            continue;
        const std::string path = prefix + entry.name_suffix;
        const bool edited = files.exists(path);
        if (!edited && !settings.recompress)
            continue;
        const ByteSpan packed{original.data + entry.walk.content_offset, size_t(entry.walk.content_size)};
        ByteBuffer stored;
        if (const Error error = inflate_zt_entry(packed, entry.entry, settings.max_entry_bytes, stored);
            error != Error::none) {
            problems.report(entry.walk.where, Error::container_damaged, {}, describe(error));
            clean = false;
            continue;
        }
        std::vector<uint8_t> bytes;
        if (edited) {
            matched.insert(path);
            if (const Status status = files.read(path, bytes); !status.ok()) {
                problems.report({}, status, path);
                clean = false;
                continue;
            }
        } else {
            bytes.assign(stored.data(), stored.data() + stored.size());
        }
        const bool same = bytes.size() == stored.size() && std::equal(bytes.begin(), bytes.end(), stored.data());
        stored.reset();
        if (same && !settings.recompress)
            continue;
        if (bytes.size() > UINT32_MAX) {
            problems.report(path, Error::edit_refused, {}, "file larger than 4 GiB");
            clean = false;
            continue;
        }
        ByteBuffer deflated;
        if (const Error error = deflate_zlib({bytes.data(), bytes.size()}, settings.level, deflated);
            error != Error::none) {
            problems.report(path, Error::edit_refused, {}, describe(error));
            clean = false;
            continue;
        }
        NewContent content;
        content.item = i;
        content.bytes.assign(deflated.data(), deflated.data() + deflated.size());
        content.declared_size = uint32_t(bytes.size());
        contents.push_back(std::move(content));
        result.replaced.push_back({entry.name_suffix, CatalogueKind::entry, 0, 0, 0, bytes.size()});
    }
    tell_unmatched_files(files, prefix, entry_output_shape, matched, problems, result);
    if (!clean)
        return result;
    if (write_repacked_archive(original, catalogue, contents, result.bytes) != Error::none) {
        problems.report(archive_path, Error::edit_refused, {}, "the repacked archive would pass 4 GiB");
        return result;
    }
    result.writable = true;
    return result;
}

} // namespace

Repacked repack_archive(ByteSpan original, const std::string& archive_path, const std::string& source_prefix,
                        EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
{
    return repack_entries(original, archive_path, source_prefix, files, settings, problems);
}

Repacked repack_container(ByteSpan original, const std::string& container_path, const std::string& source_prefix,
                          EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
{
    return ContainerRepack(original, container_path, source_prefix, files, settings, problems).run();
}

std::string describe_replaced(const ReplacedItem& item)
{
    if (item.kind == CatalogueKind::picture)
        return format_string("%s replaced (picture, %u x %u, %u bits)", item.name_suffix.c_str(), item.width,
                             item.height, item.bits);
    if (item.kind == CatalogueKind::alpha_map)
        return format_string("%s replaced (alpha map, %u x %u)", item.name_suffix.c_str(), item.width, item.height);
    return format_string("%s replaced (%s, %llu bytes)", item.name_suffix.c_str(), kind_word(item.kind),
                         static_cast<unsigned long long>(item.size));
}

} // namespace kit
