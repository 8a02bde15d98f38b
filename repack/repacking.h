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
#include "repack/container_editor.h"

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

// Problems are told to problems; where is the edited file, or the item of
// the original.
Repacked repack_container(ByteSpan original, const std::string& source_prefix,
                          EditedFiles& files, const RepackSettings& settings, ProblemLog& problems);

Repacked repack_archive(ByteSpan original, const std::string& source_prefix,
                        EditedFiles& files, const RepackSettings& settings, ProblemLog& problems);

} // namespace kit
