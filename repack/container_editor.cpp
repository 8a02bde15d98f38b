/*
 * Takes replacement pixels, files and entries one at a time, compares them with what the original
 * bytes hold, and gathers what must be stored anew in contents_. The constructors list the items
 * once, and later calls address them by index into that list. damaged_ is set while listing and
 * refused_ by a failure during editing; either one makes finish() return a result that is not
 * writable. Edited pictures and alpha maps also leave their sizes in sized_, by frame, since these
 * can be judged only after the last edit. finish() sorts the contents into item order, passes them
 * to the writer and moves the result out, so it is called once, last.
 */
#include "repack/container_editor.h"

#include <algorithm>

#include "base/file_type.h"
#include "base/strings.h"
#include "containers/alpha_map.h"
#include "containers/edition.h"
#include "containers/picture_rows.h"
#include "containers/pixel_formats.h"
#include "containers/zt_walk.h"
#include "encode/deflate.h"
#include "encode/image_block_encoder.h"

namespace kit {

namespace {

std::string size_text(uint32_t width, uint32_t height)
{
    return format_string("%u x %u", width, height);
}

// Whether a 4-byte picture's fourth bytes are all value.
bool fourth_bytes_all(const StoredPixels& pixels, uint8_t value)
{
    // False here means that the question does not apply, so callers need no depth test of their
    // own.
    if (pixels.bytes_per_pixel != 4)
        return false;
    for (size_t i = 3; i < pixels.bytes.size(); i += 4)
        if (pixels.bytes.data()[i] != value)
            return false;
    // A 4-byte picture without pixels also ends here, and counts as matching any value.
    return true;
}

// The dimensions are compared as well as the bytes: 2 x 8 and 4 x 4 hold equally many. Depth is
// not compared, so the caller must have matched it first. The byte counts must agree before
// std::equal runs, as it reads as many bytes from b as a holds.
bool same_pixels(const StoredPixels& a, const StoredPixels& b)
{
    return a.width == b.width && a.height == b.height && a.bytes.size() == b.bytes.size() &&
           std::equal(a.bytes.data(), a.bytes.data() + a.bytes.size(), b.bytes.data());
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

// Listing the items and checking a new file's type both go through here, so the extension guessed
// for an edit is comparable with the one in the catalogue.
const EditionRules& rules_of(const RepackSettings& settings)
{
    return edition_rules(settings.canvas ? Edition::v1_03 : Edition::v1_04);
}

} // namespace

std::string describe_replaced(const ReplacedItem& item)
{
    if (item.kind == CatalogueKind::picture)
        return format_string("%s replaced (picture, %u x %u, %u bits)", item.name_suffix.c_str(), item.width,
                             item.height, item.bits);
    if (item.kind == CatalogueKind::alpha_map)
        return format_string("%s replaced (alpha map, %u x %u)", item.name_suffix.c_str(), item.width, item.height);
    // Files and entries have no dimensions and are told by their byte count. The cast makes the
    // argument fit %llu whatever type uint64_t is on the platform.
    return format_string("%s replaced (%s, %llu bytes)", item.name_suffix.c_str(), kind_word(item.kind),
                         static_cast<unsigned long long>(item.size));
}

// The settings and the problem log are held by reference and the original as a span, so all three
// must outlive the editor.
ContainerEditor::ContainerEditor(ByteSpan original, const RepackSettings& settings, ProblemLog& problems)
    : original_(original), settings_(settings), problems_(problems)
{
    CatalogueOptions options;
    options.edition = &rules_of(settings);
    options.max_picture_bytes = settings.max_picture_bytes;
    options.max_items = UINT32_MAX;
    catalogue_ = list_container_items(original, options);
    // One flag per catalogue item, under the same index. finish() reads them to tell which items a
    // recompressing run has still to encode.
    edited_.assign(catalogue_.items.size(), false);
    if (catalogue_.kind == ContainerKind::unknown) {
        damaged_ = true;
        problems_.report("header", Error::container_damaged, {}, describe(Error::not_a_container));
    }
    // The loop goes on after the first damaged item, so that one run tells every problem the
    // listing found.
    for (const CatalogueItem& item : catalogue_.items)
        if (item.problem != Error::none) {
            damaged_ = true;
            problems_.report(item.walk.where, Error::container_damaged, {}, describe(item.problem));
        }
}

bool ContainerEditor::reject(const std::string& where, Error error, const std::string& detail)
{
    problems_.report(where, error, {}, detail);
    return false;
}

// Nothing clears refused_ again, so after one call finish() writes no container, even if later
// edits succeed. The false it returns lets callers tell and leave in one statement.
bool ContainerEditor::refuse(const std::string& where, Error error, const std::string& detail)
{
    problems_.report(where, error, {}, detail);
    refused_ = true;
    return false;
}

// Decodes from the original bytes at each call and keeps no copy, so the result never reflects an
// edit made earlier.
Error ContainerEditor::stored_pixels(size_t index, StoredPixels& pixels) const
{
    const CatalogueItem& item = catalogue_.items[index];
    const WalkItem& walk = item.walk;
    const ByteSpan content{original_.data + walk.content_offset, size_t(walk.content_size)};
    pixels.width = walk.geometry.width;
    pixels.height = walk.geometry.height;
    if (item.kind == CatalogueKind::alpha_map) {
        pixels.bytes_per_pixel = 1;
        ByteBuffer map;
        if (const Error error = inflate_alpha_map(content, walk, settings_.max_picture_bytes, map); error != Error::none)
            return error;
        // One byte a pixel: 1280 x 720 takes 921600 bytes. The width is widened to size_t before
        // the multiplication, which would otherwise be done in 32 bits.
        if (!pixels.bytes.allocate(size_t(pixels.width) * pixels.height))
            return Error::out_of_memory;
        // Takes exactly width * height bytes, so it relies on a successful inflate having yielded
        // at least that many.
        std::copy(map.data(), map.data() + pixels.bytes.size(), pixels.bytes.data());
        return Error::none;
    }
    pixels.bytes_per_pixel = walk.geometry.bytes_per_pixel;
    const RowLayout layout(pixels.width, pixels.height, pixels.bytes_per_pixel, PixelFormat::native, 0, false);
    // Checked before the allocation, whose size comes from this layout.
    if (!layout.valid())
        return Error::picture_size_overflows;
    if (!pixels.bytes.allocate(size_t(layout.buffer_bytes())))
        return Error::out_of_memory;
    // A picture of no bytes has no buffer to point into; the decoder is then given the address of
    // this byte instead.
    uint8_t nothing = 0;
    return decode_picture_rows(content, walk, settings_.max_picture_bytes, false, layout, PixelFormat::native, true,
                               pixels.bytes.size() == 0 ? &nothing : pixels.bytes.data());
}

// Brings the edit into the stored form first and compares afterwards. In the other order, a
// picture that differs only in its fourth bytes or in bit 15 would count as changed.
bool ContainerEditor::replace_pixels(size_t index, StoredPixels pixels, const std::string& where)
{
    const CatalogueItem& item = catalogue_.items[index];
    if (damaged_ || !has_pixels(item))
        return reject(where, Error::edit_refused, "no picture or alpha map to replace");
    // The stored pixels are needed even for an edit that turns out to differ: they give the depth,
    // the fourth bytes and bit 15. A failure here is the original's, so it is told under the
    // item's own place and ends the editing.
    StoredPixels stored;
    if (const Error error = stored_pixels(index, stored); error != Error::none)
        return refuse(item.walk.where, Error::container_damaged, describe(error));
    if (pixels.bytes_per_pixel != stored.bytes_per_pixel)
        return reject(where, Error::edit_refused, "pixels of another depth than the stored ones");
    // From here on finish() leaves the item alone. As an example of the steps below, stored 10 20
    // 30 00 against an edit of 10 20 30 FF becomes 10 20 30 00 and compares equal, provided that
    // the whole edit is opaque. In a 5-5-5 word the high byte comes second: stored 0x83 and edited
    // 0x03 give 0x83.
    edited_[index] = true;
    // A 4-byte picture whose fourth bytes were all 0 carries no alpha, and
    // shows opaque: an edit that is opaque throughout (RGB, as --png writes
    // it) keeps those fourth bytes 0.
    if (fourth_bytes_all(stored, 0) && fourth_bytes_all(pixels, 255))
        for (size_t i = 3; i < pixels.bytes.size(); i += 4)
            pixels.bytes.data()[i] = 0;
    // Bit 15 of a 5-5-5 word carries no colour: kept as stored where the
    // picture keeps its size.
    if (pixels.bytes_per_pixel == 2 && pixels.bytes.size() == stored.bytes.size())
        for (size_t i = 1; i < pixels.bytes.size(); i += 2)
            pixels.bytes.data()[i] = uint8_t((pixels.bytes.data()[i] & 0x7F) | (stored.bytes.data()[i] & 0x80));
    // Recorded before the comparison, so that an unchanged picture counts towards its frame too:
    // it stands there in the stored size, and stops the frame if another picture of it was
    // resized.
    sized_[item.walk.frame_index].push_back({index, where, pixels.width, pixels.height});
    const bool same = same_pixels(pixels, stored);
    // Released before encoding, so that the stored pixels do not take up memory beside the edit
    // and its packed form.
    stored.bytes.reset();
    if (same && !settings_.recompress)
        return true;
    return encode(index, pixels);
}

// Serves both edits and the recompressing pass of finish(). Content and report line are added only
// after the encoding has succeeded, so a failure leaves neither behind.
bool ContainerEditor::encode(size_t index, const StoredPixels& pixels)
{
    const CatalogueItem& item = catalogue_.items[index];
    NewContent content;
    content.item = index;
    if (item.kind == CatalogueKind::alpha_map) {
        ByteBuffer packed;
        if (const Error error = deflate_zlib(pixels.bytes.span(), settings_.level, packed); error != Error::none)
            return refuse(item.walk.where, Error::edit_refused, describe(error));
        content.bytes.assign(packed.data(), packed.data() + packed.size());
        // The size before compression, width * height, since an alpha map has one byte a pixel.
        content.declared_size = uint32_t(pixels.bytes.size());
    } else {
        EncodedBlock block;
        const PictureGeometry geometry{pixels.width, pixels.height, pixels.bytes_per_pixel};
        // Rows follow each other without padding: 1280 pixels of 4 bytes make a stride of 5120.
        const size_t stride = size_t(pixels.width) * pixels.bytes_per_pixel;
        if (const Error error = encode_image_block(pixels.bytes.data(), stride, RowOrder::top_down, geometry,
                                                   settings_.level, block);
            error != Error::none)
            return refuse(item.walk.where, Error::edit_refused, describe(error));
        content.sizes = block.sizes;
        // Both packed parts go into one buffer, data first and control after it. Reserving the sum
        // spares a second allocation when the control part is appended.
        content.bytes.reserve(block.data_packed.size() + block.control_packed.size());
        content.bytes.assign(block.data_packed.data(), block.data_packed.data() + block.data_packed.size());
        content.bytes.insert(content.bytes.end(), block.control_packed.data(),
                             block.control_packed.data() + block.control_packed.size());
    }
    contents_.push_back(std::move(content));
    // Bits come from the depth, so 2 bytes give 16 and 4 give 32. The last field stays 0, as
    // pictures are told by their dimensions.
    result_.replaced.push_back({item.name_suffix, item.kind, pixels.width, pixels.height,
                                item.kind == CatalogueKind::alpha_map ? 8 : pixels.bytes_per_pixel * 8, 0});
    return true;
}

bool ContainerEditor::replace_file(size_t index, std::vector<uint8_t> bytes, const std::string& where)
{
    const CatalogueItem& item = catalogue_.items[index];
    // Files of unknown type are turned away too: without a known type there is nothing to hold the
    // new file against.
    if (damaged_ || item.kind != CatalogueKind::embedded_file)
        return reject(where, Error::edit_refused, "no embedded file of a known type to replace");
    const uint8_t* stored = original_.data + item.walk.content_offset;
    // An identical file is accepted before the checks below and leaves no content and no report
    // line. The sizes are compared first, as std::equal would otherwise read past the stored file.
    if (bytes.size() == item.walk.content_size && std::equal(bytes.begin(), bytes.end(), stored))
        return true;
    // Must come before the type check, which passes the size on as 32 bits.
    if (bytes.size() > UINT32_MAX)
        return reject(where, Error::edit_refused, "file larger than 4 GiB");
    // The file's name comes from its type, told by its first and last
    // bytes: a file of another type would come out under another name.
    if (guess_file_extension(bytes.data(), uint32_t(bytes.size()), rules_of(settings_).embedded_file_types) !=
        item.extension)
        return reject(where, Error::edit_refused, "not a file of the type " + item.extension + " by its first bytes");
    edited_[index] = true;
    // Reads the size of bytes, so it must stay ahead of the move into content.
    result_.replaced.push_back({item.name_suffix, item.kind, 0, 0, 0, bytes.size()});
    NewContent content;
    content.item = index;
    content.bytes = std::move(bytes);
    contents_.push_back(std::move(content));
    return true;
}

bool ContainerEditor::check_frame_sizes()
{
    bool clean = true;
    for (const auto& [frame, items] : sized_) {
        // A frame enters sized_ only together with an edit, so front() exists. This first item
        // stands for the frame's stored size and its placement.
        const CatalogueItem& item = catalogue_.items[items.front().item];
        const PictureGeometry& stored = item.walk.geometry;
        const auto found = std::find_if(items.begin(), items.end(), [&](const Sized& s) {
            return s.width != stored.width || s.height != stored.height;
        });
        // No edit of this frame changes the size, so neither completeness nor the canvas needs
        // checking.
        if (found == items.end())
            continue;
        // Every picture and alpha map of the frame in the new size.
        const Sized& resized = *found;
        size_t in_new_size = 0;
        for (const Sized& s : items)
            in_new_size += s.width == resized.width && s.height == resized.height;
        // Counts over the whole catalogue, not just the edits, so that pictures nobody touched are
        // missed below.
        size_t pixel_items = 0;
        for (const CatalogueItem& other : catalogue_.items)
            pixel_items += has_pixels(other) && other.walk.frame_index == frame;
        // A frame of one picture and one alpha map has two pixel items. Resizing just the picture
        // gives 1 < 2 and is refused; both must come, in the same new size.
        if (in_new_size < pixel_items) {
            clean = refuse(resized.where, Error::edited_size_differs,
                           size_text(resized.width, resized.height) + ", the frame's other pictures " +
                               size_text(stored.width, stored.height));
            // Goes on to the next frame, so that every frame with a wrong size is told in one run.
            continue;
        }
        // Offset and size are added in 64 bits, where the sum cannot wrap. At offset 8 on a canvas
        // 1280 wide, a width of 1272 just fits and 1273 is refused.
        const Placement& placement = item.walk.placement;
        if (int64_t(placement.offset_x) + resized.width > int64_t(placement.canvas_width) ||
            int64_t(placement.offset_y) + resized.height > int64_t(placement.canvas_height))
            clean = refuse(resized.where, Error::edited_off_canvas,
                           format_string("%s at %d, %d on a canvas of %s",
                                         size_text(resized.width, resized.height).c_str(), placement.offset_x,
                                         placement.offset_y,
                                         size_text(placement.canvas_width, placement.canvas_height).c_str()));
    }
    return clean;
}

Repacked ContainerEditor::finish()
{
    // Returned as it stands: writable is still false and bytes is empty, while the list of items
    // replaced so far is kept.
    if (damaged_ || refused_)
        return std::move(result_);
    if (settings_.recompress)
        for (size_t i = 0; i < catalogue_.items.size(); ++i) {
            // Edited items were encoded when they came, even unchanged ones, because recompress
            // overrides the early return in replace_pixels. Doing them again would give one item
            // two contents.
            if (edited_[i] || !has_pixels(catalogue_.items[i]))
                continue;
            StoredPixels stored;
            if (const Error error = stored_pixels(i, stored); error != Error::none) {
                refuse(catalogue_.items[i].walk.where, Error::container_damaged, describe(error));
                return std::move(result_);
            }
            if (!encode(i, stored))
                return std::move(result_);
        }
    if (!check_frame_sizes())
        return std::move(result_);
    // Holds only frames whose size changed. The check above has made sure that such a frame's
    // items agree, so the first one can speak for all.
    std::vector<NewFrameSize> sizes;
    for (const auto& [frame, items] : sized_) {
        const PictureGeometry& stored = catalogue_.items[items.front().item].walk.geometry;
        if (items.front().width != stored.width || items.front().height != stored.height)
            sizes.push_back({frame, items.front().width, items.front().height});
    }
    // Contents in the container's order.
    std::sort(contents_.begin(), contents_.end(), [](const NewContent& a, const NewContent& b) { return a.item < b.item; });
    if (write_repacked_container(original_, catalogue_, contents_, sizes, result_.bytes) != Error::none) {
        refuse("container", Error::edit_refused, "the repacked container would pass 4 GiB");
        return std::move(result_);
    }
    // Set only once the writer has succeeded; every earlier return leaves it false.
    result_.writable = true;
    return std::move(result_);
}

ArchiveEditor::ArchiveEditor(ByteSpan original, const RepackSettings& settings, ProblemLog& problems)
    : original_(original), settings_(settings), problems_(problems)
{
    catalogue_ = list_archive_entries(original);
    edited_.assign(catalogue_.items.size(), false);
    for (const CatalogueItem& entry : catalogue_.items)
        if (entry.problem != Error::none) {
            damaged_ = true;
            problems_.report(entry.walk.where, Error::container_damaged, {}, describe(entry.problem));
        }
}

// Inflates from the original at each call, up to max_entry_bytes, and so gives the stored bytes
// even for an entry already replaced.
Error ArchiveEditor::stored_bytes(size_t index, ByteBuffer& bytes) const
{
    const CatalogueItem& entry = catalogue_.items[index];
    const ByteSpan packed{original_.data + entry.walk.content_offset, size_t(entry.walk.content_size)};
    return inflate_zt_entry(packed, entry.entry, settings_.max_entry_bytes, bytes);
}

bool ArchiveEditor::replace_entry(size_t index, std::vector<uint8_t> bytes, const std::string& where)
{
    const CatalogueItem& entry = catalogue_.items[index];
    if (damaged_ || !zt_entry_has_data(entry.entry)) {
        problems_.report(where, Error::edit_refused, {}, "no entry with data to replace");
        return false;
    }
    // Tested before the entry is marked or inflated, so that an oversized file costs only this
    // edit and the editor stays usable.
    if (bytes.size() > UINT32_MAX) {
        problems_.report(where, Error::edit_refused, {}, "file larger than 4 GiB");
        return false;
    }
    edited_[index] = true;
    ByteBuffer stored;
    // Inflating is needed for the comparison, and also finds damage that listing the entries did
    // not tell. Such damage ends the editing, unlike the two refusals above.
    if (const Error error = stored_bytes(index, stored); error != Error::none) {
        problems_.report(entry.walk.where, Error::container_damaged, {}, describe(error));
        refused_ = true;
        return false;
    }
    const bool same = bytes.size() == stored.size() && std::equal(bytes.begin(), bytes.end(), stored.data());
    stored.reset();
    // With recompress, unchanged bytes are compressed too, since the entry is marked as edited and
    // finish() will skip it.
    if (same && !settings_.recompress)
        return true;
    return compress(index, bytes.data(), bytes.size(), where);
}

bool ArchiveEditor::compress(size_t index, const uint8_t* bytes, size_t size, const std::string& where)
{
    const CatalogueItem& entry = catalogue_.items[index];
    // Edits have passed this limit already; here it also covers entries that finish() inflates
    // itself. It keeps the cast of declared_size below from losing bits.
    if (size > UINT32_MAX) {
        problems_.report(where, Error::edit_refused, {}, "file larger than 4 GiB");
        refused_ = true;
        return false;
    }
    ByteBuffer deflated;
    if (const Error error = deflate_zlib({bytes, size}, settings_.level, deflated); error != Error::none) {
        problems_.report(where, Error::edit_refused, {}, describe(error));
        refused_ = true;
        return false;
    }
    NewContent content;
    content.item = index;
    content.bytes.assign(deflated.data(), deflated.data() + deflated.size());
    content.declared_size = uint32_t(size);
    contents_.push_back(std::move(content));
    // Tells the size before compression, not that of the packed stream.
    result_.replaced.push_back({entry.name_suffix, CatalogueKind::entry, 0, 0, 0, size});
    return true;
}

Repacked ArchiveEditor::finish()
{
    if (damaged_ || refused_)
        return std::move(result_);
    if (settings_.recompress)
        for (size_t i = 0; i < catalogue_.items.size(); ++i) {
            const CatalogueItem& entry = catalogue_.items[i];
            if (edited_[i] || !zt_entry_has_data(entry.entry))
                continue;
            // Declared inside the loop, so each entry's inflated bytes are released before the
            // next entry is read.
            ByteBuffer stored;
            if (const Error error = stored_bytes(i, stored); error != Error::none) {
                problems_.report(entry.walk.where, Error::container_damaged, {}, describe(error));
                return std::move(result_);
            }
            if (!compress(i, stored.data(), stored.size(), entry.walk.where))
                return std::move(result_);
        }
    // Edits come in the caller's order and recompressed entries after them. With entry 3 edited
    // out of five, contents_ holds 3, 0, 1, 2, 4 and is put back to 0 to 4 here. The report lines
    // in result_.replaced keep the order in which they were made.
    std::sort(contents_.begin(), contents_.end(), [](const NewContent& a, const NewContent& b) { return a.item < b.item; });
    if (write_repacked_archive(original_, catalogue_, contents_, result_.bytes) != Error::none) {
        problems_.report("archive", Error::edit_refused, {}, "the repacked archive would pass 4 GiB");
        return std::move(result_);
    }
    result_.writable = true;
    return std::move(result_);
}

} // namespace kit
