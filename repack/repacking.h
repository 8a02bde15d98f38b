// Repacking one container or archive: each item's file is looked for under
// the name that rorerar (edition 1.04, or 1.03 for canvas pictures) or
// zadero gives it, placed at source_prefix. An item whose file is absent,
// or holds what the container holds (the same pixels after the conversion
// of edited/edited_picture.h, the same bytes for files and entries), stays
// as stored, byte for byte; one whose file differs is encoded anew and
// takes its place (repack/container_writer.h).
//
// A picture may come in another size: the frame's width and height follow
// it, and every picture and alpha map of the frame must then come in that
// size, on the canvas at their placement. Canvas pictures (edition 1.03's)
// are cut back to the picture's rectangle, outside which they must be
// black or transparent. Any refusal, and any damage of the original, keeps
// the whole container from being written; files under the prefix that
// match no item are told and left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "base/report.h"
#include "containers/catalogue.h"

namespace kit {

// The files that a repacking reads besides the container, by their paths:
// the programs read them from the disk, the tests from memory.
class EditedFiles {
public:
    virtual ~EditedFiles() = default;
    // Whether a file of that path is there.
    virtual bool exists(const std::string& path) = 0;
    // The file whole: open_failed or read_failed with errno, out_of_memory.
    virtual Status read(const std::string& path, std::vector<uint8_t>& bytes) = 0;
    // The paths of the files whose paths begin with prefix, in its folder.
    virtual std::vector<std::string> paths_beginning(const std::string& prefix) = 0;
};

struct RepackSettings {
    // The names and canvas pictures of edition 1.03.
    bool canvas = false;
    // Every picture, alpha map and entry encoded anew, changed or not.
    bool recompress = false;
    int level = 6;
    uint64_t max_picture_bytes = UINT32_MAX;
    uint64_t max_entry_bytes = UINT32_MAX;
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

// The path of the container, to leave out of the files under the prefix.
// Problems are told to problems; where is the edited file, or the item of
// the original.
Repacked repack_container(ByteSpan original, const std::string& container_path, const std::string& source_prefix,
                          EditedFiles& files, const RepackSettings& settings, ProblemLog& problems);

Repacked repack_archive(ByteSpan original, const std::string& archive_path, const std::string& source_prefix,
                        EditedFiles& files, const RepackSettings& settings, ProblemLog& problems);

// The line of -v for a replaced item: "+x8y4 replaced (picture, 1280 x
// 720, 32 bits)".
std::string describe_replaced(const ReplacedItem& item);

} // namespace kit
