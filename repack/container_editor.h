// The edits of one container's or archive's items, checked against what it
// holds and encoded as they come: the one writing side that every front end
// repacks through. An edit that holds what the container holds (the same
// pixels, the same bytes) leaves the item as stored; one that differs is
// encoded at once, so that no more than one edited picture is held at a
// time. finish() checks what only the whole can tell (a frame's pictures
// in one size, on their canvas) and writes the container
// (repack/container_writer.h); any refusal keeps it from being written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/report.h"
#include "containers/catalogue.h"
#include "repack/container_writer.h"

namespace kit {

struct RepackSettings {
    // The names and canvas pictures of edition 1.03.
    bool canvas = false;
    // Every picture, alpha map and entry encoded anew, changed or not.
    bool recompress = false;
    int level = 6;
    uint64_t max_picture_bytes = UINT32_MAX;
    uint64_t max_entry_bytes = UINT32_MAX;
};

// A picture's or alpha map's pixels in its stored depth, top row first,
// packed: width * bytes_per_pixel bytes a row.
struct StoredPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 0;
    ByteBuffer bytes;
};

struct ReplacedItem {
    std::string name_suffix;
    CatalogueKind kind = CatalogueKind::picture;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint64_t size = 0; // of a file or an entry
};

struct Repacked {
    // Whether the container may be written: no refusal, no damage.
    bool writable = false;
    // Files under the prefix that match no item were told.
    bool unmatched_files = false;
    std::vector<ReplacedItem> replaced;
    // The written container, where it is writable.
    std::vector<uint8_t> bytes;
};

// The line of -v for a replaced item: "+x8y4 replaced (picture, 1280 x
// 720, 32 bits)".
std::string describe_replaced(const ReplacedItem& item);

// Problems go to problems; where names the edit's source in them (an
// edited file's path), or the original's item. An edit that is refused on
// its own (another depth, another file type, no such item) is told and
// leaves the editor as it was; damage found in the original and a failed
// encoding end the editing, and nothing can be written.
class ContainerEditor {
public:
    // Lists the container's items (with the names of edition 1.03 for
    // canvas settings); a damaged original is told, and can be edited no
    // further.
    ContainerEditor(ByteSpan original, const RepackSettings& settings, ProblemLog& problems);

    const Catalogue& catalogue() const { return catalogue_; }
    bool damaged() const { return damaged_; }
    // Whether edits may still come and the container be written.
    bool usable() const { return !damaged_ && !refused_; }

    // The item's stored pixels.
    Error stored_pixels(size_t index, StoredPixels& pixels) const;

    // Pixels for a picture or alpha map, in its stored depth, at its size or
    // a new one. A 4-byte picture whose stored fourth bytes were all 0
    // keeps them 0 where the edit is opaque throughout; bit 15 of 5-5-5
    // words is kept as stored. Returns false where refused (told).
    bool replace_pixels(size_t index, StoredPixels pixels, const std::string& where);
    // Bytes for an embedded file, which must keep its type by its first
    // and last bytes.
    bool replace_file(size_t index, std::vector<uint8_t> bytes, const std::string& where);

    // With recompress, every picture and alpha map not edited is encoded
    // anew from its stored pixels; then the frames' sizes are checked and
    // the container written.
    Repacked finish();

private:
    bool encode(size_t index, const StoredPixels& pixels);
    bool check_frame_sizes();
    // Tells a refused edit; the editor stays as it was.
    bool reject(const std::string& where, Error error, const std::string& detail = {});
    // Tells what ends the editing.
    bool refuse(const std::string& where, Error error, const std::string& detail = {});

    ByteSpan original_;
    const RepackSettings& settings_;
    ProblemLog& problems_;
    Catalogue catalogue_;
    bool damaged_ = false;
    bool refused_ = false;
    std::vector<NewContent> contents_;
    std::vector<bool> edited_;
    // The size that each edited picture or alpha map comes in, by frame.
    struct Sized {
        size_t item;
        std::string where;
        uint32_t width;
        uint32_t height;
    };
    std::map<uint32_t, std::vector<Sized>> sized_;
    Repacked result_;
};

// The same for a ZT archive's entries: an edited entry is compressed as a
// zlib stream, its sizes follow it.
class ArchiveEditor {
public:
    ArchiveEditor(ByteSpan original, const RepackSettings& settings, ProblemLog& problems);

    const Catalogue& catalogue() const { return catalogue_; }
    bool damaged() const { return damaged_; }
    bool usable() const { return !damaged_ && !refused_; }

    // The entry's bytes, inflated.
    Error stored_bytes(size_t index, ByteBuffer& bytes) const;
    bool replace_entry(size_t index, std::vector<uint8_t> bytes, const std::string& where);

    Repacked finish();

private:
    bool compress(size_t index, const uint8_t* bytes, size_t size, const std::string& where);

    ByteSpan original_;
    const RepackSettings& settings_;
    ProblemLog& problems_;
    Catalogue catalogue_;
    bool damaged_ = false;
    bool refused_ = false;
    std::vector<NewContent> contents_;
    std::vector<bool> edited_;
    Repacked result_;
};

} // namespace kit
