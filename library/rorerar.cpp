// The C interface of the kit's decoder: handles over containers held in
// memory, walked once by the same walks as the programs', and items decoded
// on demand by the same decoder.
#include "rorerar.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/input.h"
#include "containers/alpha_map.h"
#include "containers/catalogue.h"
#include "containers/edition.h"
#include "containers/picture_rows.h"
#include "containers/pixel_formats.h"
#include "containers/walk.h"
#include "containers/zt_walk.h"
#include "decode/image_block.h"
#include "library/handles.h"

#ifndef RORERAR_VERSION_STRING
#error "RORERAR_VERSION_STRING is defined by library/CMakeLists.txt"
#endif

// C callers pass and store these enumerations as ints, so another size would break the layout of
// the structures and calls they share with the library.
static_assert(sizeof(rorerar_result) == sizeof(int) && sizeof(rorerar_kind) == sizeof(int),
              "the enumerations are ints in every compiler's C");

namespace {

using kit::Error;
using kit::guarded;
using kit::result_of;

// The result code of every error, from the one list of errors; those that
// the library never gives are RORERAR_UNKNOWN_ERROR.
struct ResultRow {
    Error error;
    rorerar_result result;
};

// KIT_ERRORS expands the macro once for each of its errors, and the other columns are dropped
// here. The result's name is pasted onto RORERAR_, so a row that names a result without an
// enumerator does not compile.
constexpr ResultRow result_rows[] = {
#define KIT_RESULT_ROW(error, result, walk, verb, phrase, library_phrase) {Error::error, RORERAR_##result},
    KIT_ERRORS(KIT_RESULT_ROW)
#undef KIT_RESULT_ROW
};

// Each result stands for one error, so that its phrase is that error's.
constexpr bool each_result_once()
{
    // Compares every row with every other, told apart by address. RORERAR_UNKNOWN_ERROR may
    // repeat, as it is shared by the errors that have no result of their own.
    for (const ResultRow& row : result_rows)
        for (const ResultRow& other : result_rows)
            if (&row != &other && row.result == other.result && row.result != RORERAR_UNKNOWN_ERROR)
                return false;
    return true;
}
static_assert(each_result_once(), "two errors of KIT_ERRORS name the same result");

// The options of SONAME 1 reach up to max_items; later ones are added at
// the end.
constexpr size_t first_options_size = offsetof(rorerar_options, max_items) + sizeof(uint32_t);

// The caller's options over the defaults: the fields that its structure
// holds, every one checked against its range. Fields of a newer header than
// this library's must be 0, their meaning unknown here.
rorerar_result read_options(const rorerar_options* given, rorerar_options& options)
{
    rorerar_default_options(&options);
    if (!kit::take_sized(given, first_options_size, options))
        return RORERAR_INVALID_ARGUMENT;
    const bool in_range = kit::find_edition_rules(options.edition) && options.max_picture_bytes >= 1 &&
                          options.max_entry_bytes >= 1 && options.place_on_canvas <= 1 && options.max_items >= 1;
    return in_range ? RORERAR_OK : RORERAR_INVALID_ARGUMENT;
}

// The first SONAME 1 structure of a kind reaches up to its last field here;
// later ones are added at the end.
constexpr size_t first_item_size = sizeof(rorerar_item);
// This equals the present size only while no field is added. Once one is, it has to stay at the
// old end, as first_options_size does, or callers with the shorter structure would be refused.
constexpr size_t first_entry_size = sizeof(rorerar_entry);

// Hands out a structure of the library's as far as the caller's reaches,
// zeroing what the caller's has beyond it.
template <class T>
void copy_out(const T& value, void* out, size_t out_size)
{
    // With a value of 40 bytes, a caller's 48 gets 40 copied and 8 zeroed, while a caller's 32
    // gets the first 32.
    std::memcpy(out, &value, std::min(out_size, sizeof value));
    if (out_size > sizeof value)
        std::memset(static_cast<uint8_t*>(out) + sizeof value, 0, out_size - sizeof value);
}

// The layout arguments of the pixel calls.
bool read_format(rorerar_pixel_format format, uint32_t flags, kit::PixelFormat& out)
{
    if (flags & ~uint32_t(RORERAR_ROWS_BOTTOM_UP | RORERAR_STORED_ALPHA))
        return false;
    switch (int(format)) {
    case RORERAR_FORMAT_NATIVE: out = kit::PixelFormat::native; return true;
    case RORERAR_FORMAT_RGB8: out = kit::PixelFormat::rgb8; return true;
    case RORERAR_FORMAT_RGBA8: out = kit::PixelFormat::rgba8; return true;
    }
    return false;
}

rorerar_kind kind_of(const kit::CatalogueItem& item)
{
    switch (item.kind) {
    case kit::CatalogueKind::picture: return RORERAR_PICTURE;
    case kit::CatalogueKind::alpha_map: return RORERAR_ALPHA_MAP;
    case kit::CatalogueKind::embedded_file: return RORERAR_EMBEDDED_FILE;
    case kit::CatalogueKind::unknown_file: return RORERAR_UNKNOWN;
    case kit::CatalogueKind::entry:
    case kit::CatalogueKind::problem: break;
    }
    return RORERAR_PROBLEM;
}

static_assert(RORERAR_DEFAULT_MAX_ITEMS == kit::DEFAULT_MAX_ITEMS, "the library's default is the catalogue's");

} // namespace

rorerar_result kit::result_of(Error error)
{
    for (const ResultRow& row : result_rows)
        if (row.error == error)
            return row.result;
    return RORERAR_UNKNOWN_ERROR;
}

namespace {

rorerar_result open_image(std::vector<uint8_t> owned, const void* data, size_t size, const rorerar_options* given,
                          rorerar_image** out)
{
    rorerar_options options;
    if (const rorerar_result result = read_options(given, options); result != RORERAR_OK)
        return result;
    auto image = std::make_unique<rorerar_image>();
    image->owned = std::move(owned);
    image->data = image->owned.empty() ? static_cast<const uint8_t*>(data) : image->owned.data();
    image->size = image->owned.empty() ? size : image->owned.size();
    image->edition = options.edition;
    image->max_picture_bytes = options.max_picture_bytes;
    kit::CatalogueOptions listing;
    listing.edition = kit::find_edition_rules(options.edition);
    listing.place_on_canvas = options.place_on_canvas != 0;
    listing.max_picture_bytes = options.max_picture_bytes;
    listing.max_items = options.max_items;
    image->catalogue = kit::list_container_items({image->data, image->size}, listing);
    if (image->catalogue.kind == kit::ContainerKind::unknown)
        return RORERAR_NOT_A_CONTAINER;
    *out = image.release();
    return RORERAR_OK;
}

rorerar_result open_archive(std::vector<uint8_t> owned, const void* data, size_t size,
                            const rorerar_options* given, rorerar_archive** out)
{
    rorerar_options options;
    if (const rorerar_result result = read_options(given, options); result != RORERAR_OK)
        return result;
    auto archive = std::make_unique<rorerar_archive>();
    archive->owned = std::move(owned);
    archive->data = archive->owned.empty() ? static_cast<const uint8_t*>(data) : archive->owned.data();
    archive->size = archive->owned.empty() ? size : archive->owned.size();
    archive->max_entry_bytes = options.max_entry_bytes;
    archive->catalogue = kit::list_archive_entries({archive->data, archive->size});
    *out = archive.release();
    return RORERAR_OK;
}

// The item that a pixel call names, if it can be decoded, and its format.
rorerar_result find_decodable(const rorerar_image* image, size_t index, rorerar_pixel_format format, uint32_t flags,
                              kit::PixelFormat& pixel_format, const kit::CatalogueItem*& record)
{
    if (!image || !read_format(format, flags, pixel_format))
        return RORERAR_INVALID_ARGUMENT;
    if (index >= image->catalogue.items.size())
        return RORERAR_NO_SUCH_ITEM;
    record = &image->catalogue.items[index];
    return result_of(record->problem);
}

kit::RowLayout layout_of(const kit::CatalogueItem& record, kit::PixelFormat format, size_t stride, uint32_t flags)
{
    const uint32_t stored = record.kind == kit::CatalogueKind::alpha_map ? 1 : record.walk.geometry.bytes_per_pixel;
    return kit::RowLayout(record.decoded_width, record.decoded_height, stored, format, stride,
                          (flags & RORERAR_ROWS_BOTTOM_UP) != 0);
}

// Rows of the container's bytes, top row first and packed, into the layout.
void lay_out_held_rows(const uint8_t* rows, const kit::RowLayout& layout, uint32_t width, uint32_t stored,
                       kit::PixelFormat format, uint8_t* out)
{
    const size_t in_row = size_t(width) * stored;
    for (uint32_t y = 0; y < layout.height(); ++y)
        kit::convert_pixels(rows + y * in_row, width, stored, format, out + layout.row_offset(y));
}

rorerar_result decode_item(const rorerar_image& image, const kit::CatalogueItem& record, const kit::RowLayout& layout,
                           kit::PixelFormat format, uint32_t flags, uint8_t* buffer)
{
    const kit::WalkItem& walk = record.walk;
    // The walk at opening made sure that the container holds the content.
    const kit::ByteSpan content{image.data + walk.content_offset, size_t(walk.content_size)};
    switch (walk.kind) {
    case kit::ItemKind::picture: {
        // A picture of no pixels is still read and checked, as the converter
        // does; it writes nothing.
        uint8_t nothing = 0;
        return result_of(kit::decode_picture_rows(content, walk, image.max_picture_bytes, image.catalogue.on_canvas, layout,
                                                  format, (flags & RORERAR_STORED_ALPHA) != 0,
                                                  record.decoded_size == 0 ? &nothing : buffer));
    }
    case kit::ItemKind::alpha_map: {
        kit::ByteBuffer map;
        if (const Error error = kit::inflate_alpha_map(content, walk, image.max_picture_bytes, map);
            error != Error::none)
            return result_of(error);
        if (record.decoded_size != 0)
            lay_out_held_rows(map.data(), layout, record.decoded_width, 1, format, buffer);
        return RORERAR_OK;
    }
    case kit::ItemKind::embedded_file:
        if (record.decoded_size != 0)
            std::memcpy(buffer, image.data + walk.content_offset, size_t(record.decoded_size));
        return RORERAR_OK;
    }
    return RORERAR_UNKNOWN_ERROR;
}

// The checks of the arguments, and the reading of a path, that opening a
// container or an archive shares; open makes the handle.
template <class Handle, class Open>
rorerar_result open_from_memory(const void* data, size_t size, const rorerar_options* options, Handle** out,
                                Open open)
{
    if (!out)
        return RORERAR_INVALID_ARGUMENT;
    *out = nullptr;
    // Null with size 0 is accepted as an empty input.
    if (!data && size != 0)
        return RORERAR_INVALID_ARGUMENT;
    // The empty vector tells open that the bytes belong to the caller.
    return guarded([&] { return open({}, data, size, options, out); });
}

// Only a regular file is read, and of a container no more than its magic
// when that names none: a FIFO, a device or an endless file costs nothing.
// head_check (and head_bytes) looks at the file's first bytes.
template <class Handle, class Open>
rorerar_result open_from_path(const char* path, const rorerar_options* options, Handle** out, Open open,
                              size_t head_bytes = 0, kit::HeadCheck head_check = nullptr)
{
    if (!out)
        return RORERAR_INVALID_ARGUMENT;
    *out = nullptr;
    if (!path)
        return RORERAR_INVALID_ARGUMENT;
    // The options are checked before the file is touched.
    rorerar_options checked;
    if (const rorerar_result result = read_options(options, checked); result != RORERAR_OK)
        return result;
    return guarded([&] {
        std::vector<uint8_t> bytes;
        if (const kit::Status status = kit::read_regular_file(path, bytes, head_bytes, head_check); !status.ok()) {
            if (status.system_error != 0)
                errno = status.system_error;
            // RORERAR_CANNOT_OPEN, RORERAR_CANNOT_READ, RORERAR_NOT_REGULAR_FILE, RORERAR_NOT_A_CONTAINER,
            // RORERAR_OUT_OF_MEMORY
            return result_of(status.error);
        }
        const size_t size = bytes.size();
        return open(std::move(bytes), nullptr, size, options, out);
    });
}

// An HG-3 or HG-2 file is told by its first 4 bytes.
constexpr size_t magic_bytes = 4;

Error container_head(const uint8_t* head, size_t size)
{
    kit::MemoryReader reader(head, size);
    return kit::container_kind(reader) == kit::ContainerKind::unknown ? Error::not_a_container : Error::none;
}

// Inflates an entry into the capacity bytes at out and sets inflated to
// what it inflates to, which is also the size needed when it does not fit
// (RORERAR_BUFFER_TOO_SMALL): never more than the declared size nor
// max_entry_bytes.
rorerar_result inflate_entry(const rorerar_archive& archive, const kit::CatalogueItem& entry, uint8_t* out,
                             size_t capacity, size_t& inflated)
{
    inflated = 0;
    if (entry.problem != Error::none)
        return result_of(entry.problem);
    if (!kit::zt_entry_has_data(entry.entry))
        return RORERAR_OK;
    return guarded([&] {
        const kit::ByteSpan packed{archive.data + entry.walk.content_offset, entry.entry.packed_size};
        size_t produced = 0;
        const Error error =
            kit::inflate_zt_entry_into(packed, entry.entry, archive.max_entry_bytes, out, capacity, produced);
        // The programs' phrase names a picture.
        if (error != Error::none)
            return result_of(error == Error::too_large ? Error::entry_too_large : error);
        inflated = produced;
        return produced > capacity ? RORERAR_BUFFER_TOO_SMALL : RORERAR_OK;
    });
}

} // namespace

extern "C" {

const char* rorerar_describe(rorerar_result result)
{
    // Any int may arrive from C: the rows are searched by the number.
    const int code = int(result);
    // Several errors may share RORERAR_UNKNOWN_ERROR, and a search would return the phrase of
    // whichever came first. For other codes each_result_once makes the first match the only one.
    if (code != RORERAR_UNKNOWN_ERROR)
        for (const ResultRow& row : result_rows)
            if (int(row.result) == code)
                return kit::error_row(row.error).library_phrase;
    return "unknown error";
}

const char* rorerar_version(void)
{
    return RORERAR_VERSION_STRING;
}

// The number compiled into the library, whatever header the calling program was built with.
uint32_t rorerar_version_number(void)
{
    return RORERAR_VERSION_NUMBER;
}

// read_options starts from these values too, so null options and an unchanged default structure
// open a file alike.
void rorerar_default_options(rorerar_options* options)
{
    if (!options)
        return;
    *options = rorerar_options{};
    options->size = sizeof *options;
    options->edition = RORERAR_EDITION_1_04;
    options->max_picture_bytes = RORERAR_DEFAULT_MAX_BYTES;
    options->max_entry_bytes = RORERAR_DEFAULT_MAX_BYTES;
    options->place_on_canvas = 0;
    options->max_items = RORERAR_DEFAULT_MAX_ITEMS;
}

// The bytes are not copied. The caller keeps them in place and unchanged until rorerar_close,
// because items are decoded from them.
rorerar_result rorerar_open_memory(const void* data, size_t size, const rorerar_options* options,
                                   rorerar_image** image)
{
    return open_from_memory(data, size, options, image, open_image);
}

rorerar_result rorerar_open_file(const char* path, const rorerar_options* options, rorerar_image** image)
{
    return open_from_path(path, options, image, open_image, magic_bytes, container_head);
}

// Also ends the life of the strings that rorerar_get_item_sized gave out. Null is allowed.
void rorerar_close(rorerar_image* image)
{
    delete image;
}

int rorerar_is_hg2(const rorerar_image* image)
{
    return image && image->catalogue.kind == kit::ContainerKind::hg2 ? 1 : 0;
}

size_t rorerar_item_count(const rorerar_image* image)
{
    return image ? image->catalogue.items.size() : 0;
}

rorerar_result rorerar_get_item_sized(const rorerar_image* image, size_t index, rorerar_item* out, size_t out_size)
{
    if (!out)
        return RORERAR_INVALID_ARGUMENT;
    // A failed call leaves no stale or uninitialised item behind.
    std::memset(out, 0, out_size);
    if (!image || out_size < first_item_size)
        return RORERAR_INVALID_ARGUMENT;
    if (index >= image->catalogue.items.size())
        return RORERAR_NO_SUCH_ITEM;
    const kit::CatalogueItem& record = image->catalogue.items[index];
    const kit::WalkItem& walk = record.walk;
    const bool has_geometry = kit::has_pixels(record);
    const bool ok = record.problem == Error::none;
    rorerar_item filled{};
    rorerar_item* item = &filled;
    item->kind = kind_of(record);
    item->status = result_of(record.problem);
    item->where = walk.where.c_str();
    item->frame_index = walk.frame_index;
    item->tag_index = walk.tag_index;
    static_assert(sizeof item->tag_name > sizeof walk.tag_name, "the stored name and its NUL");
    std::memcpy(item->tag_name, walk.tag_name, sizeof walk.tag_name);
    item->extension = record.extension.c_str();
    item->name_suffix = record.name_suffix.c_str();
    if (has_geometry) {
        item->width = walk.geometry.width;
        item->height = walk.geometry.height;
        item->bytes_per_pixel = walk.geometry.bytes_per_pixel;
        item->offset_x = walk.placement.offset_x;
        item->offset_y = walk.placement.offset_y;
        item->canvas_width = walk.placement.canvas_width;
        item->canvas_height = walk.placement.canvas_height;
    }
    if (ok) {
        item->decoded_width = record.decoded_width;
        item->decoded_height = record.decoded_height;
        item->decoded_size = record.decoded_size;
    }
    if (record.kind != kit::CatalogueKind::problem) {
        item->content_offset = walk.content_offset;
        item->content_size = walk.content_size;
    }
    copy_out(filled, out, out_size);
    return RORERAR_OK;
}

rorerar_result rorerar_pixels_size(const rorerar_image* image, size_t index, rorerar_pixel_format format,
                                   size_t stride, uint32_t flags, uint64_t* size)
{
    if (!size)
        return RORERAR_INVALID_ARGUMENT;
    *size = 0;
    const kit::CatalogueItem* record = nullptr;
    kit::PixelFormat pixel_format;
    if (const rorerar_result result = find_decodable(image, index, format, flags, pixel_format, record);
        result != RORERAR_OK)
        return result;
    if (!kit::has_pixels(*record)) {
        *size = record->decoded_size;
        return RORERAR_OK;
    }
    const kit::RowLayout layout = layout_of(*record, pixel_format, stride, flags);
    if (!layout.valid())
        return RORERAR_INVALID_ARGUMENT;
    *size = layout.buffer_bytes();
    return RORERAR_OK;
}

// Native format, stride 0 and no flags: the stored bytes, packed, top row first.
rorerar_result rorerar_decode(const rorerar_image* image, size_t index, void* buffer, size_t size)
{
    return rorerar_decode_pixels(image, index, RORERAR_FORMAT_NATIVE, 0, 0, buffer, size);
}

rorerar_result rorerar_decode_pixels(const rorerar_image* image, size_t index, rorerar_pixel_format format,
                                     size_t stride, uint32_t flags, void* buffer, size_t size)
{
    if (!buffer && size != 0)
        return RORERAR_INVALID_ARGUMENT;
    const kit::CatalogueItem* record = nullptr;
    kit::PixelFormat pixel_format;
    if (const rorerar_result result = find_decodable(image, index, format, flags, pixel_format, record);
        result != RORERAR_OK)
        return result;
    const kit::RowLayout layout = layout_of(*record, pixel_format, stride, flags);
    if (kit::has_pixels(*record) && !layout.valid())
        return RORERAR_INVALID_ARGUMENT;
    const uint64_t needed = kit::has_pixels(*record) ? layout.buffer_bytes() : record->decoded_size;
    if (size < needed)
        return RORERAR_BUFFER_TOO_SMALL;
    return guarded(
        [&] { return decode_item(*image, *record, layout, pixel_format, flags, static_cast<uint8_t*>(buffer)); });
}

// As with rorerar_open_memory, the caller's bytes are used in place until rorerar_archive_close.
rorerar_result rorerar_archive_open_memory(const void* data, size_t size, const rorerar_options* options,
                                           rorerar_archive** archive)
{
    return open_from_memory(data, size, options, archive, open_archive);
}

rorerar_result rorerar_archive_open_file(const char* path, const rorerar_options* options,
                                         rorerar_archive** archive)
{
    return open_from_path(path, options, archive, open_archive);
}

void rorerar_archive_close(rorerar_archive* archive)
{
    delete archive;
}

size_t rorerar_archive_entry_count(const rorerar_archive* archive)
{
    return archive ? archive->catalogue.items.size() : 0;
}

rorerar_result rorerar_archive_get_entry_sized(const rorerar_archive* archive, size_t index, rorerar_entry* out,
                                               size_t out_size)
{
    if (!out)
        return RORERAR_INVALID_ARGUMENT;
    std::memset(out, 0, out_size);
    if (!archive || out_size < first_entry_size)
        return RORERAR_INVALID_ARGUMENT;
    if (index >= archive->catalogue.items.size())
        return RORERAR_NO_SUCH_ITEM;
    const kit::CatalogueItem& record = archive->catalogue.items[index];
    rorerar_entry filled{};
    rorerar_entry* entry = &filled;
    entry->index = record.walk.tag_index;
    entry->status = result_of(record.problem);
    entry->name = record.entry.entry_name.c_str();
    entry->packed_size = record.entry.packed_size;
    entry->unpacked_size = record.entry.unpacked_size;
    entry->data_offset = record.walk.content_offset;
    copy_out(filled, out, out_size);
    return RORERAR_OK;
}

rorerar_result rorerar_archive_inflate(const rorerar_archive* archive, size_t index, void* buffer, size_t capacity,
                                       size_t* inflated_size)
{
    if (!archive || !inflated_size || (!buffer && capacity != 0))
        return RORERAR_INVALID_ARGUMENT;
    *inflated_size = 0;
    if (index >= archive->catalogue.items.size())
        return RORERAR_NO_SUCH_ITEM;
    const kit::CatalogueItem& entry = archive->catalogue.items[index];
    // The size query: the declared size always suffices, and nothing is
    // inflated to say so; one past the limit is no size to reserve.
    // An entry declared empty has nothing to hold, and is inflated.
    if (!buffer && entry.problem == Error::none && kit::zt_entry_has_data(entry.entry) && entry.entry.unpacked_size > 0) {
        if (entry.entry.unpacked_size > archive->max_entry_bytes)
            return RORERAR_ENTRY_TOO_LARGE;
        *inflated_size = entry.entry.unpacked_size;
        return RORERAR_BUFFER_TOO_SMALL;
    }
    uint8_t nothing = 0;
    return inflate_entry(*archive, entry, buffer ? static_cast<uint8_t*>(buffer) : &nothing, capacity,
                         *inflated_size);
}

rorerar_result rorerar_archive_inflated_size(const rorerar_archive* archive, size_t index, size_t* inflated_size)
{
    if (!archive || !inflated_size)
        return RORERAR_INVALID_ARGUMENT;
    *inflated_size = 0;
    if (index >= archive->catalogue.items.size())
        return RORERAR_NO_SUCH_ITEM;
    // Inflated into no room: only counted, through inflation's own window.
    uint8_t nothing = 0;
    const rorerar_result result = inflate_entry(*archive, archive->catalogue.items[index], &nothing, 0, *inflated_size);
    return result == RORERAR_BUFFER_TOO_SMALL ? RORERAR_OK : result;
}

} // extern "C"
