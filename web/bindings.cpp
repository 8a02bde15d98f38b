// The decoder's entry points for the web build: the kit's walks and decoding
// stages over a container held in the module's memory. The browser inflates
// (DecompressionStream reads the zlib format), so a decode is a short
// conversation: the module names a packed stream with its declared size and
// how much of it to keep, rorerar.js inflates it and hands the bytes back,
// and the decoding stages go on from there with the checks and phrases of
// the programs.
//
// A picture:  web_stream(0) the control stream, web_supply(0);
//             web_stream(1) the data stream, web_supply(1), then web_pixels.
// An alpha map or a ZT entry: web_stream(0), web_supply(0), web_pixels or
// web_bytes. Every call returns an Error as an int, 0 for none.
//
// Repacking: web_replace takes an edited file for an item, web_revert drops
// it, web_save gives the repacked container. The edits go through the
// programs' own repacking (repack/repacking.h) as files held in memory
// under the names that rorerar-pack and zadero-pack look for, so that each
// refusal, conversion and byte written is theirs; each change repacks at
// once, so that a refusal is told for the file that causes it.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/input.h"
#include "base/strings.h"
#include "base/utf16.h"
#include "containers/edition.h"
#include "containers/catalogue.h"
#include "containers/zt_walk.h"
#include "encode/deflate.h"
#include "repack/repacking.h"
#include "web/picture_source.h"

namespace {

using kit::Error;

// The results that the browser's inflation gives back to web_supply.
enum InflateResult { inflated = 0, inflate_damaged = 1, inflate_exceeds = 2, inflate_no_memory = 3 };

// What rorerar.js lists of each item's kind: an embedded file of no known
// type is an embedded_file without an extension.
const char* kind_name(kit::CatalogueKind kind)
{
    switch (kind) {
    case kit::CatalogueKind::picture: return "picture";
    case kit::CatalogueKind::alpha_map: return "alpha_map";
    case kit::CatalogueKind::embedded_file:
    case kit::CatalogueKind::unknown_file: return "embedded_file";
    case kit::CatalogueKind::entry: return "entry";
    case kit::CatalogueKind::problem: break;
    }
    return "problem";
}

const char* container_kind_name(kit::ContainerKind kind)
{
    switch (kind) {
    case kit::ContainerKind::hg3: return "hg3";
    case kit::ContainerKind::hg2: return "hg2";
    case kit::ContainerKind::unknown: break;
    }
    return "unknown";
}

struct Container {
    uint8_t* bytes = nullptr; // the file, taken over from the caller
    size_t size = 0;
    const char* kind = "unknown";
    const kit::EditionRules* rules = nullptr;
    uint64_t max_picture_bytes = UINT32_MAX;
    uint64_t max_entry_bytes = UINT32_MAX;
    kit::Catalogue catalogue;
    std::string listing; // the items as JSON, for web_items

    // The decode in progress: one at a time.
    int decoding = -1;
    kit::CheckedBlock block; // the picture's streams as they arrive
    kit::ByteBuffer entry_bytes;
    kit::DecodedPixels pixels;
    // Where rorerar.js puts the inflated bytes of the stream asked for.
    kit::ByteBuffer incoming;

    // The edited files by item, the container repacked with them, and the
    // programs' message for the last refusal.
    bool canvas = false;
    int level = kit::DEFAULT_DEFLATE_LEVEL;
    std::map<int, std::vector<uint8_t>> edits;
    std::vector<uint8_t> repacked;
    std::string message;
    // Why the edits left by web_revert make no container, for web_save.
    std::string unsaved;

    ~Container() { std::free(bytes); }
};

// JSON strings: the bytes as they are where they are UTF-8 (kit::is_utf8,
// the programs' test), else each byte above 0x7F as the character of its
// value.
void append_json_string(std::string& out, const std::string& text)
{
    const bool utf8 = kit::is_utf8(text);
    out += '"';
    for (const char c : text) {
        const uint8_t b = uint8_t(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && !utf8)) {
            out += kit::format_string("\\u%04x", b);
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_field(std::string& out, const char* key, const std::string& value)
{
    out += kit::format_string("\"%s\":", key);
    append_json_string(out, value);
    out += ',';
}

// Bytes as hexadecimal digits, for names that are not UTF-8: the page
// decodes them in the legacy encoding that its user chose.
void append_hex(std::string& out, const char* key, const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    out += kit::format_string("\"%s\":\"", key);
    for (const char c : bytes) {
        out += hex[uint8_t(c) >> 4];
        out += hex[uint8_t(c) & 15];
    }
    out += "\",";
}

void append_number(std::string& out, const char* key, int64_t value)
{
    out += kit::format_string("\"%s\":%lld,", key, static_cast<long long>(value));
}

void list_items(Container& container)
{
    std::string& out = container.listing;
    out = "{\"kind\":\"";
    out += container.kind;
    out += "\",\"items\":[";
    for (size_t i = 0; i < container.catalogue.items.size(); ++i) {
        const kit::CatalogueItem& item = container.catalogue.items[i];
        const kit::WalkItem& walk = item.walk;
        if (i)
            out += ',';
        out += '{';
        append_field(out, "kind", kind_name(item.kind));
        append_field(out, "name", item.name_suffix);
        // The programs' names: pictures and alpha maps are BMP files.
        append_field(out, "extension", kit::has_pixels(item) ? ".bmp" : item.extension);
        // where as the programs' messages show it; the name for the page to
        // show, escaped the same way; the name to save by, as it is.
        append_field(out, "where", kit::escape_for_display(walk.where));
        append_field(out, "shownName", kit::escape_for_display(item.name_suffix));
        if (!kit::is_utf8(item.name_suffix))
            append_hex(out, "nameBytes", item.name_suffix);
        const bool pixels = kit::has_pixels(item);
        const bool file = item.kind == kit::CatalogueKind::embedded_file || item.kind == kit::CatalogueKind::unknown_file;
        if (item.kind != kit::CatalogueKind::problem) {
            append_number(out, "frame", walk.frame_index);
            append_number(out, "tag", walk.tag_index);
        }
        if (pixels) {
            append_number(out, "width", walk.geometry.width);
            append_number(out, "height", walk.geometry.height);
            append_number(out, "bytesPerPixel", walk.geometry.bytes_per_pixel);
            append_number(out, "offsetX", walk.placement.offset_x);
            append_number(out, "offsetY", walk.placement.offset_y);
            append_number(out, "canvasWidth", walk.placement.canvas_width);
            append_number(out, "canvasHeight", walk.placement.canvas_height);
            append_field(out, "tagName", std::string(reinterpret_cast<const char*>(walk.tag_name),
                                                     strnlen(reinterpret_cast<const char*>(walk.tag_name), 8)));
        } else if (file) {
            append_number(out, "size", int64_t(walk.content_size));
            append_field(out, "tagName", std::string(reinterpret_cast<const char*>(walk.tag_name),
                                                     strnlen(reinterpret_cast<const char*>(walk.tag_name), 8)));
        } else if (item.kind == kit::CatalogueKind::entry) {
            append_field(out, "entryName", item.entry.entry_name);
            if (!kit::is_utf8(item.entry.entry_name))
                append_hex(out, "entryNameBytes", item.entry.entry_name);
            append_number(out, "entry", walk.tag_index);
            append_number(out, "packedSize", item.entry.packed_size);
            append_number(out, "size", item.entry.unpacked_size);
        }
        out += "\"problem\":";
        if (item.problem == Error::none)
            out += "null";
        else
            append_json_string(out, kit::describe(item.problem));
        out += '}';
    }
    out += "]";
    if (std::strcmp(container.kind, "unknown") == 0) {
        out += ",\"problem\":";
        append_json_string(out, kit::describe(Error::not_a_container));
    }
    out += "}";
}

// The edited files as the repacking looks for them: each item's under its
// output's name after a prefix of no folder.
const char* const edit_prefix = "edit";

class HeldFiles : public kit::EditedFiles {
public:
    std::map<std::string, const std::vector<uint8_t>*> files;

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    kit::Status read(const std::string& path, std::vector<uint8_t>& bytes) override
    {
        const auto found = files.find(path);
        if (found == files.end())
            return kit::Status(Error::open_failed);
        bytes = *found->second;
        return {};
    }
    // Every file held is an item's.
    std::vector<std::string> paths_beginning(const std::string&) override { return {}; }
};

// The first problem told, as program/stderr_reporter.cpp words it: the
// item where it is not the edited file, the phrase, the detail before the
// phrase's "; container not repacked".
class FirstProblem : public kit::Reporter {
public:
    std::string message;
    // Whether every problem told is a picture in a size that its frame's
    // other pictures do not have yet.
    bool only_sizes = true;

    void report(const kit::Problem& problem) override
    {
        only_sizes = only_sizes && problem.status.error == Error::edited_size_differs;
        if (!message.empty())
            return;
        std::string reason = kit::describe(problem.status.error);
        if (!problem.detail.empty())
            reason.insert(std::min(reason.find(';'), reason.size()), " (" + problem.detail + ")");
        if (!problem.where.empty() && problem.where.compare(0, std::strlen(edit_prefix), edit_prefix) != 0)
            reason = kit::escape_for_display(problem.where) + ": " + reason;
        message = reason;
    }
};

// Repacks the original with edits, into container.repacked; false with the
// message where refused, and with only_sizes where every refusal is of a
// picture whose frame's other pictures are still in the stored size.
bool repack(Container& container, const std::map<int, std::vector<uint8_t>>& edits, bool* only_sizes = nullptr)
{
    HeldFiles files;
    std::vector<std::string> names;
    names.reserve(edits.size());
    for (const auto& [index, bytes] : edits) {
        const kit::CatalogueItem& item = container.catalogue.items[size_t(index)];
        // A picture's file is read as PNG or BMP by its first bytes.
        names.push_back(edit_prefix + item.name_suffix + (kit::has_pixels(item) ? ".png" : item.extension));
        files.files[names.back()] = &bytes;
    }
    kit::RepackSettings settings;
    settings.canvas = container.canvas;
    settings.level = container.level;
    settings.max_picture_bytes = container.max_picture_bytes;
    settings.max_entry_bytes = container.max_entry_bytes;
    FirstProblem first;
    kit::ProblemLog problems(first);
    const kit::ByteSpan original{container.bytes, container.size};
    kit::Repacked result = std::strcmp(container.kind, "zt") == 0
                               ? kit::repack_archive(original, edit_prefix, files, settings, problems)
                               : kit::repack_container(original, edit_prefix, files, settings, problems);
    if (!result.writable) {
        container.message = first.message.empty() ? kit::describe(Error::edit_refused) : first.message;
        if (only_sizes)
            *only_sizes = !first.message.empty() && first.only_sizes;
        return false;
    }
    container.repacked = std::move(result.bytes);
    return true;
}

Error error_of_inflation(int result)
{
    switch (result) {
    case inflated: return Error::none;
    case inflate_exceeds: return Error::stream_exceeds_declared_size;
    case inflate_no_memory: return Error::out_of_memory;
    default: return Error::stream_damaged;
    }
}

template <class Body>
int guarded(Body body) noexcept
{
    try {
        return int(body());
    } catch (const std::bad_alloc&) {
        return int(Error::out_of_memory);
    }
}

kit::CatalogueItem* find_item(Container* container, int index)
{
    if (!container || index < 0 || size_t(index) >= container->catalogue.items.size())
        return nullptr;
    return &container->catalogue.items[size_t(index)];
}

void end_decode(Container& container)
{
    container.decoding = -1;
    container.block = kit::CheckedBlock();
    container.entry_bytes.reset();
    container.pixels = kit::DecodedPixels();
    container.incoming.reset();
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_out_of_memory()
{
    return int(Error::out_of_memory);
}

EMSCRIPTEN_KEEPALIVE const char* web_phrase(int error)
{
    return kit::describe(Error(error));
}

// Walks the file of size bytes at bytes, which the container takes over (it
// is freed with the container). zt: walk it as a ZT archive; canvas: place
// pictures on their canvas and name outputs as edition 1.03 does.
EMSCRIPTEN_KEEPALIVE Container* web_open(uint8_t* bytes, size_t size, int zt, int canvas, double max_picture_bytes,
                                         double max_entry_bytes, double max_items)
{
    Container* container = new (std::nothrow) Container;
    if (!container) {
        std::free(bytes);
        return nullptr;
    }
    container->bytes = bytes;
    container->size = size;
    container->rules = &kit::edition_rules(canvas ? kit::Edition::v1_03 : kit::Edition::v1_04);
    container->canvas = canvas != 0;
    container->max_picture_bytes = uint64_t(max_picture_bytes);
    container->max_entry_bytes = uint64_t(max_entry_bytes);
    const uint32_t item_limit = uint32_t(std::min<double>(max_items, UINT32_MAX));
    try {
        const kit::ByteSpan file{bytes, size};
        if (zt) {
            container->kind = "zt";
            container->catalogue = kit::list_archive_entries(file);
            // Entries without data have no file, as in the extractor.
            auto& items = container->catalogue.items;
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [](const kit::CatalogueItem& item) { return !kit::zt_entry_has_data(item.entry); }),
                        items.end());
            // The item limit, as the catalogue keeps it for containers.
            if (items.size() > item_limit) {
                items.resize(item_limit);
                kit::CatalogueItem& last = items.emplace_back();
                last.problem = kit::Error::too_many_items;
            }
        } else {
            kit::CatalogueOptions options;
            options.edition = container->rules;
            options.max_picture_bytes = container->max_picture_bytes;
            options.max_items = item_limit;
            container->catalogue = kit::list_container_items(file, options);
            container->kind = container_kind_name(container->catalogue.kind);
        }
        list_items(*container);
    } catch (const std::bad_alloc&) {
        delete container;
        return nullptr;
    }
    return container;
}

EMSCRIPTEN_KEEPALIVE void web_close(Container* container)
{
    delete container;
}

// The container's kind and items as JSON, valid until web_close.
EMSCRIPTEN_KEEPALIVE const char* web_items(Container* container)
{
    return container ? container->listing.c_str() : "";
}

// Begins or goes on with the decode of item index: out receives the packed
// stream's address, its size, its declared inflated size, the most of it to
// keep, and 1 when that is to be asked of web_keep_for_head once the first
// bytes of a control stream have arrived.
// An entry asked for whole (stream 0) is held in the module's memory, so it
// is refused above max_entry_bytes before it inflates; stream 1 names an
// entry that the caller takes piece by piece as it inflates.
EMSCRIPTEN_KEEPALIVE int web_stream(Container* container, int index, int stream, uint32_t* out)
{
    kit::CatalogueItem* item = find_item(container, index);
    if (!item || !out)
        return int(Error::not_a_container);
    if (stream == 0)
        end_decode(*container);
    if (item->problem != Error::none)
        return int(item->problem);
    // An entry taken piece by piece leaves the decode in progress alone.
    const bool pieces = item->kind == kit::CatalogueKind::entry && stream == 1;
    if (!pieces)
        container->decoding = index;
    kit::StreamRequest request;
    const kit::WalkItem& walk = item->walk;
    if (item->kind == kit::CatalogueKind::entry) {
        if (stream == 0 && item->entry.unpacked_size > container->max_entry_bytes) {
            end_decode(*container);
            return int(Error::entry_too_large);
        }
        request = {walk.content_offset, item->entry.packed_size, uint32_t(std::min<uint64_t>(item->entry.unpacked_size, UINT32_MAX)),
                   UINT64_MAX};
    } else if (walk.kind == kit::ItemKind::alpha_map) {
        request = kit::alpha_map_stream(walk);
    } else if (walk.kind == kit::ItemKind::picture) {
        request = stream == 0 ? kit::control_stream(walk) : kit::data_stream(walk, container->block);
    } else {
        return int(Error::not_a_container);
    }
    out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->bytes + request.offset));
    out[1] = request.packed_size;
    out[2] = request.declared_size;
    out[3] = uint32_t(std::min<uint64_t>(request.keep, UINT32_MAX));
    out[4] = request.keep_from_head ? 1 : 0;
    return 0;
}

// How much of a control stream to keep, from its first head_size bytes.
EMSCRIPTEN_KEEPALIVE double web_keep_for_head(Container* container, const uint8_t* head, uint32_t head_size)
{
    return double(kit::control_keep(head, head_size, container ? container->max_picture_bytes : UINT32_MAX));
}

// Room for size inflated bytes, which web_supply then takes; null when
// memory runs out.
EMSCRIPTEN_KEEPALIVE uint8_t* web_buffer(Container* container, uint32_t size)
{
    if (!container || !container->incoming.allocate(size))
        return nullptr;
    return container->incoming.data();
}

// Room for size bytes that keeps the first kept bytes of the buffer: the
// inflated bytes arrive into a buffer that grows with them, so that a
// stream that declares much and holds little takes little.
EMSCRIPTEN_KEEPALIVE uint8_t* web_buffer_grow(Container* container, uint32_t size, uint32_t kept)
{
    if (!container)
        return nullptr;
    kit::ByteBuffer larger;
    if (!larger.allocate(size))
        return nullptr;
    std::memcpy(larger.data(), container->incoming.data(), std::min<size_t>(kept, container->incoming.size()));
    container->incoming = std::move(larger);
    return container->incoming.data();
}

// The buffer holds size bytes.
EMSCRIPTEN_KEEPALIVE void web_buffer_end(Container* container, uint32_t size)
{
    if (container && size < container->incoming.size())
        container->incoming.shrink(size);
}

// What the inflation of an entry taken piece by piece means.
EMSCRIPTEN_KEEPALIVE int web_entry_result(Container* container, int index, int result)
{
    kit::CatalogueItem* item = find_item(container, index);
    if (!item || item->kind != kit::CatalogueKind::entry)
        return int(Error::not_a_container);
    return int(kit::zt_entry_result(error_of_inflation(result), item->entry, UINT64_MAX));
}

// Hands back the inflated bytes of the stream named by web_stream, put
// where web_buffer said, or the result of an inflation that failed. Then
// decodes as far as the bytes allow.
EMSCRIPTEN_KEEPALIVE int web_supply(Container* container, int index, int stream, int result)
{
    kit::CatalogueItem* item = find_item(container, index);
    if (!item || container->decoding != index)
        return int(Error::not_a_container);
    kit::ByteBuffer buffer = std::move(container->incoming);
    const Error inflation = error_of_inflation(result);
    const kit::WalkItem& walk = item->walk;
    return guarded([&] {
        Error error = Error::none;
        if (item->kind == kit::CatalogueKind::entry) {
            error = kit::zt_entry_result(inflation, item->entry, UINT64_MAX);
            if (error == Error::none)
                container->entry_bytes = std::move(buffer);
        } else if (walk.kind == kit::ItemKind::alpha_map) {
            error = inflation;
            if (error == Error::none)
                error = kit::alpha_map_pixels(walk, std::move(buffer), container->pixels);
        } else if (stream == 0) {
            error = inflation;
            if (error == Error::none)
                error = kit::take_control_stream(container->block, std::move(buffer), container->max_picture_bytes);
        } else {
            error = inflation;
            if (error == Error::none)
                error = kit::picture_pixels(container->block, std::move(buffer), walk, container->catalogue.on_canvas,
                                            container->max_picture_bytes, container->pixels);
            container->block = kit::CheckedBlock();
        }
        if (error != Error::none)
            end_decode(*container);
        return error;
    });
}

// The RGBA pixels of the decoded picture or alpha map, top row first:
// out receives their address, width and height. They stay until the next
// decode or web_release.
EMSCRIPTEN_KEEPALIVE int web_pixels(Container* container, uint32_t* out)
{
    if (!container || !out)
        return int(Error::not_a_container);
    out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->pixels.rgba.data()));
    out[1] = container->pixels.width;
    out[2] = container->pixels.height;
    return 0;
}

// The bytes of an embedded file or of the inflated ZT entry: out receives
// their address and size.
EMSCRIPTEN_KEEPALIVE int web_bytes(Container* container, int index, uint32_t* out)
{
    kit::CatalogueItem* item = find_item(container, index);
    if (!item || !out)
        return int(Error::not_a_container);
    if (item->problem != Error::none)
        return int(item->problem);
    if (item->kind == kit::CatalogueKind::entry) {
        if (container->decoding != index)
            return int(Error::not_a_container);
        out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->entry_bytes.data()));
        out[1] = uint32_t(container->entry_bytes.size());
        return 0;
    }
    if (item->walk.kind != kit::ItemKind::embedded_file)
        return int(Error::not_a_container);
    out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->bytes + item->walk.content_offset));
    out[1] = uint32_t(item->walk.content_size);
    return 0;
}

// Frees what the last decode holds.
EMSCRIPTEN_KEEPALIVE void web_release(Container* container)
{
    if (container)
        end_decode(*container);
}

// png_unfit where a PNG file cannot hold a picture of width by height: no
// pixels, or a side past 2^31 - 1, as the programs refuse it; else 0.
EMSCRIPTEN_KEEPALIVE int web_png_problem(double width, double height)
{
    return width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ? int(Error::png_unfit) : 0;
}

// Text made safe to show as the programs' messages show names
// (kit::escape_for_display), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_escape(const char* text, uint32_t size)
{
    static std::string escaped;
    try {
        escaped = kit::escape_for_display(std::string(text, size));
    } catch (const std::bad_alloc&) {
        escaped.clear();
    }
    return escaped.c_str();
}

// The deflate level of the repacking, 1 to 12 (libdeflate's), as
// rorerar-pack's --level.
EMSCRIPTEN_KEEPALIVE void web_level(Container* container, int level)
{
    if (container)
        container->level = level;
}

// Takes the size bytes at data as the edited file of item index (a PNG or
// BMP file for a picture or an alpha map) and repacks: 0, or 1 with the
// programs' message in web_message. A refused file leaves the edits as
// they were; but a picture in a new size that its frame's other pictures
// and alpha maps are yet to come in is kept, as the programs take them
// together: 2, with the message, which web_save gives until they come.
EMSCRIPTEN_KEEPALIVE int web_replace(Container* container, int index, const uint8_t* data, size_t size)
{
    kit::CatalogueItem* item = find_item(container, index);
    if (!item)
        return int(Error::not_a_container);
    container->message.clear();
    const bool editable = kit::has_pixels(*item) || item->kind == kit::CatalogueKind::embedded_file ||
                          item->kind == kit::CatalogueKind::entry;
    if (!editable) {
        // The programs look for no file for such an item.
        container->message = kit::describe(Error::edit_refused);
        container->message.insert(container->message.find(';'), " (no item of a known type to replace)");
        return 1;
    }
    try {
        std::map<int, std::vector<uint8_t>> edits = container->edits;
        edits[index].assign(data, data + size);
        bool only_sizes = false;
        const bool repacked = repack(*container, edits, &only_sizes);
        if (!repacked && !only_sizes)
            return 1;
        container->edits = std::move(edits);
        container->unsaved = repacked ? std::string() : container->message;
        if (!repacked) {
            container->repacked.clear();
            return 2;
        }
    } catch (const std::bad_alloc&) {
        container->message = kit::describe(Error::out_of_memory);
        return 1;
    }
    return 0;
}

// Drops the edit of item index and repacks what is left: 0, or 1 with the
// message, which web_save then gives too (the edits left, such as one
// picture of a frame in a new size, may not make a container yet).
EMSCRIPTEN_KEEPALIVE int web_revert(Container* container, int index)
{
    if (!container)
        return int(Error::not_a_container);
    container->message.clear();
    container->unsaved.clear();
    container->edits.erase(index);
    container->repacked.clear();
    if (container->edits.empty())
        return 0;
    try {
        if (repack(*container, container->edits))
            return 0;
    } catch (const std::bad_alloc&) {
        container->message = kit::describe(Error::out_of_memory);
    }
    container->unsaved = container->message;
    return 1;
}

// The container with its edits: out receives the address and size of its
// bytes, the original's when nothing is edited; 1 where the edits do not
// make a container (the message in web_message).
EMSCRIPTEN_KEEPALIVE int web_save(Container* container, uint32_t* out)
{
    if (!container || !out)
        return int(Error::not_a_container);
    if (container->edits.empty()) {
        out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->bytes));
        out[1] = uint32_t(container->size);
        return 0;
    }
    if (!container->unsaved.empty()) {
        container->message = container->unsaved;
        return 1;
    }
    out[0] = uint32_t(reinterpret_cast<uintptr_t>(container->repacked.data()));
    out[1] = uint32_t(container->repacked.size());
    return 0;
}

// The message of the last refusal.
EMSCRIPTEN_KEEPALIVE const char* web_message(Container* container)
{
    return container ? container->message.c_str() : "";
}

// Bytes of the module's memory, for the tests' bound on it.
EMSCRIPTEN_KEEPALIVE double web_memory_bytes()
{
    return double(__builtin_wasm_memory_size(0)) * 65536.0;
}

} // extern "C"
