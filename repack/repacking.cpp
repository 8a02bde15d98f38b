/*
 * Pairs the items of one container or archive with edited files found by name, and hands their
 * contents to an editor that builds the new bytes. Both entry functions keep one order: make the
 * editor, stop if the original is damaged, offer the files, report leftovers, and call finish()
 * only if no offered file failed. A failing item does not end the loop, so one run tells the
 * problems of the later items too. The set of matched paths links the two halves: filled during
 * the lookup, it tells the scan for leftovers which files are accounted for.
 */
#include "repack/repacking.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/strings.h"
#include "edited/edited_picture.h"

namespace kit {

namespace {

std::string size_text(uint32_t width, uint32_t height)
{
    return format_string("%u x %u", width, height);
}

// A pixel of a canvas picture that lies outside the frame's picture must
// be what edition 1.03 put there, black, or transparent. Bit 15 of a 5-5-5
// word carries no colour.
bool blank(const uint8_t* pixel, uint32_t bytes_per_pixel)
{
    switch (bytes_per_pixel) {
    // The word is little-endian, so bit 15 is the top bit of the second byte: 0x8000, stored as 00
    // 80, is blank, while 0x0001 is not.
    case 2: return pixel[0] == 0 && (pixel[1] & 0x7F) == 0;
    // The fourth byte is alpha: 0 there makes any colour blank, and black is blank at any alpha.
    case 4: return pixel[3] == 0 || (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0);
    default:
        for (uint32_t b = 0; b < bytes_per_pixel; ++b)
            if (pixel[b] != 0)
                return false;
        return true;
    }
}

// The canvas picture cut back to the rectangle where the frame's picture
// lies, into the stored pixels, whose parts off the canvas stay as stored.
Error cut_from_canvas(const uint8_t* canvas, const Placement& placement, StoredPixels& picture)
{
    const uint32_t bpp = picture.bytes_per_pixel;
    const int64_t left = placement.offset_x;
    const int64_t top = placement.offset_y;
    // Walks the canvas and not the picture, so that each canvas pixel is either copied or checked
    // for being blank. The buffer must hold canvas_width times canvas_height pixels of the
    // picture's depth. An error can leave the picture partly overwritten, so the caller must then
    // drop it.
    for (uint32_t y = 0; y < placement.canvas_height; ++y) {
        for (uint32_t x = 0; x < placement.canvas_width; ++x) {
            const uint8_t* pixel = canvas + (size_t(y) * placement.canvas_width + x) * bpp;
            // Signed 64-bit, since the result may be negative: with offset_x 10, canvas column 4
            // gives px -6, outside the picture. With offset_x -3, column 0 gives px 3, so picture
            // columns 0 to 2 are never written and stay as stored.
            const int64_t px = int64_t(x) - left;
            const int64_t py = int64_t(y) - top;
            if (px >= 0 && py >= 0 && px < int64_t(picture.width) && py < int64_t(picture.height))
                std::memcpy(picture.bytes.data() + (size_t(py) * picture.width + size_t(px)) * bpp, pixel, bpp);
            else if (!blank(pixel, bpp))
                return Error::canvas_not_blank;
        }
    }
    return Error::none;
}

// Whether what follows a prefix in a file's name has the shape of the
// programs' outputs: rorerar's "+000+001+x8y4.png" (each part optional),
// zadero's "+004+name".
using OutputShape = bool (*)(const std::string& rest);

// Counts the decimal digits from at on; 0 where at is the end of the text, so callers need no
// bounds check of their own.
size_t digits_at(const std::string& text, size_t at)
{
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// For "+000+001+x8y4.png" the loop moves at to 8, "+x" to 10, "8y" to 12 and "4" to 13, where the
// dot must stand. A file of a neighbour with a longer name, such as "ev010+000.png" under the
// prefix "ev01", leaves "0+000.png" and is not taken for an output.
bool image_output_shape(const std::string& rest)
{
    size_t at = 0;
    // Takes up to two numbers of three or more digits. It stops at "+x", where no digits follow
    // the plus, and at never passes the end of rest, which the compare() calls below need in order
    // not to throw.
    for (int part = 0; part < 2 && at + 4 <= rest.size() && rest[at] == '+' && digits_at(rest, at + 1) >= 3; ++part)
        at += 1 + digits_at(rest, at + 1);
    if (rest.compare(at, 2, "+x") == 0) {
        at += 2;
        // Adds 1 if a minus sign stands here, so negative offsets such as "+x-8y-4" are accepted.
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
    // Any extension will do, but a later plus or separator rules the name out. As the parts before
    // it are optional, ".png" alone passes too.
    return at < rest.size() && rest[at] == '.' && rest.find_first_of("+/\\", at) == std::string::npos;
}

bool entry_output_shape(const std::string& rest)
{
    // For "+004+name" digits is 3 and the second plus is at index 4. The size must exceed digits +
    // 2, so "+004+" with no name after it is refused.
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

// Looks for each item's file, reads and converts it, and hands it to the
// editor; a picture at a time.
class EditedContainer {
public:
    EditedContainer(ContainerEditor& editor, const std::string& prefix, EditedFiles& files,
                    const RepackSettings& settings, ProblemLog& problems)
        : editor_(editor), prefix_(prefix), files_(files), settings_(settings), problems_(problems)
    {
    }

    // Returns whether every file was taken.
    bool run();
    const std::set<std::string>& matched() const { return matched_; }

private:
    // The file that stands for the item, if any; false where one cannot be
    // chosen (told).
    bool find_file(const CatalogueItem& item, std::string& path);
    bool take_pixels(size_t index, const std::string& path);
    bool take_file(size_t index, const std::string& path);
    // Reports and returns false, so that a failing step can end with a single return.
    bool refuse(const std::string& where, Error error, const std::string& detail = {})
    {
        problems_.report(where, error, {}, detail);
        return false;
    }

    // Apart from matched_, the members are references: the editor, prefix, files, settings and log
    // must outlive this object.
    ContainerEditor& editor_;
    const std::string& prefix_;
    EditedFiles& files_;
    const RepackSettings& settings_;
    ProblemLog& problems_;
    std::set<std::string> matched_;
};

bool EditedContainer::run()
{
    bool clean = true;
    const Catalogue& catalogue = editor_.catalogue();
    for (size_t i = 0; i < catalogue.items.size(); ++i) {
        std::string path;
        if (!find_file(catalogue.items[i], path)) {
            clean = false;
            continue;
        }
        if (path.empty())
            continue;
        // The file is taken before the result is joined to clean; an earlier failure therefore
        // does not keep later files from being tried and reported.
        const bool taken = has_pixels(catalogue.items[i]) ? take_pixels(i, path) : take_file(i, path);
        clean = clean && taken;
    }
    return clean;
}

// Has three outcomes: false if both a PNG and a BMP exist, true with an empty path if the item has
// no file, and true with the path otherwise.
bool EditedContainer::find_file(const CatalogueItem& item, std::string& path)
{
    path.clear();
    const std::string name = prefix_ + item.name_suffix;
    if (has_pixels(item)) {
        const std::string png = name + ".png";
        const std::string bmp = name + ".bmp";
        const bool has_png = files_.exists(png);
        const bool has_bmp = files_.exists(bmp);
        // Both names are recorded before the refusal below, so that neither file is reported a
        // second time as unmatched.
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

bool EditedContainer::take_pixels(size_t index, const std::string& path)
{
    const CatalogueItem& item = editor_.catalogue().items[index];
    const PictureGeometry& geometry = item.walk.geometry;
    // An alpha map has one byte per pixel, whatever depth its geometry gives.
    const uint32_t bytes_per_pixel = item.kind == CatalogueKind::alpha_map ? 1 : geometry.bytes_per_pixel;
    std::vector<uint8_t> bytes;
    if (const Status status = files_.read(path, bytes); !status.ok()) {
        problems_.report({}, status, path);
        return false;
    }
    const Placement& placement = item.walk.placement;
    // Alpha maps are expected in their own size even when canvas pictures are asked for.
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
    StoredPixels pixels;
    if (on_canvas) {
        // cut_from_canvas indexes the pixels by the placement's canvas size, so any other size
        // must be refused before it runs. Without a canvas, a new size is passed on to the editor.
        if (!edited.same_size)
            return refuse(path, Error::edited_size_differs,
                          size_text(edited.width, edited.height) + ", the canvas " +
                              size_text(placement.canvas_width, placement.canvas_height));
        // The parts of the picture off the canvas are not in the file.
        if (const Error error = editor_.stored_pixels(index, pixels); error != Error::none)
            return refuse(item.walk.where, Error::container_damaged, describe(error));
        // Overwrites only the part of the stored pixels that lies on the canvas. On failure the
        // half-cut copy is dropped here and the editor never receives it.
        if (const Error error = cut_from_canvas(edited.pixels.data(), placement, pixels); error != Error::none)
            return refuse(path, error);
        edited.pixels.reset();
    } else {
        // The size comes from the edited file, not from the stored geometry, which is how a
        // resized picture reaches the editor.
        pixels.width = edited.width;
        pixels.height = edited.height;
        pixels.bytes_per_pixel = bytes_per_pixel;
        pixels.bytes = std::move(edited.pixels);
    }
    return editor_.replace_pixels(index, std::move(pixels), path);
}

bool EditedContainer::take_file(size_t index, const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (const Status status = files_.read(path, bytes); !status.ok()) {
        problems_.report({}, status, path);
        return false;
    }
    return editor_.replace_file(index, std::move(bytes), path);
}

} // namespace

Repacked repack_container(ByteSpan original, const std::string& source_prefix,
                          EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
{
    ContainerEditor editor(original, settings, problems);
    if (editor.damaged())
        return {};
    EditedContainer edited(editor, source_prefix, files, settings, problems);
    const bool clean = edited.run();
    Repacked result;
    tell_unmatched_files(files, source_prefix, image_output_shape, edited.matched(), problems, result);
    if (!clean)
        return result;
    // finish() returns a new Repacked that replaces the whole result, so the flag set by the scan
    // has to be carried across.
    const bool unmatched = result.unmatched_files;
    result = editor.finish();
    result.unmatched_files = unmatched;
    return result;
}

Repacked repack_archive(ByteSpan original, const std::string& source_prefix,
                        EditedFiles& files, const RepackSettings& settings, ProblemLog& problems)
{
    ArchiveEditor editor(original, settings, problems);
    if (editor.damaged())
        return {};
    std::set<std::string> matched;
    bool clean = true;
    const Catalogue& catalogue = editor.catalogue();
    for (size_t i = 0; i < catalogue.items.size(); ++i) {
        const CatalogueItem& entry = catalogue.items[i];
        const std::string path = source_prefix + entry.name_suffix;
        // An entry without data is passed over before its path is recorded, so a file lying under
        // its name is told as unmatched if the name has an entry's shape.
        if (!zt_entry_has_data(entry.entry) || !files.exists(path))
            continue;
        matched.insert(path);
        std::vector<uint8_t> bytes;
        if (const Status status = files.read(path, bytes); !status.ok()) {
            problems.report({}, status, path);
            clean = false;
            continue;
        }
        // The call stands left of the && so that it runs even after an earlier entry has failed.
        clean = editor.replace_entry(i, std::move(bytes), path) && clean;
    }
    Repacked result;
    tell_unmatched_files(files, source_prefix, entry_output_shape, matched, problems, result);
    if (!clean)
        return result;
    const bool unmatched = result.unmatched_files;
    result = editor.finish();
    result.unmatched_files = unmatched;
    return result;
}

} // namespace kit
