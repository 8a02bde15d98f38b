// The operating system's side of writing an output: a new file in the
// output's folder, put under the output's name once it is complete, and
// the identity of a file, for the guard of the input. Linux and Windows
// differ here only.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace kit {

// Read and write permission for the owner, less the umask, for a new output file.
extern const int OUTPUT_FILE_MODE;

// The identity of a file on its volume, for telling whether two names lead
// to the same file.
struct FileIdentity {
    bool known = false;
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const
    {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

// The open input's file.
FileIdentity identity_of_descriptor(int fd);
// The file that path leads to, links followed. Unknown when there is none.
FileIdentity identity_of_file(const std::string& path);
// The file of the name itself: a link is a file of its own, not its target
// (lstat; on Windows the reparse point is opened, not followed). Unknown
// when the name does not exist.
FileIdentity identity_of_name(const std::string& path);

// One output while it is written. Nothing is under the output's name but
// what was there before until the file is complete and closed. On Linux,
// where the file system can make unnamed files (O_TMPFILE), the file has
// no name at all while it is written; a new output is then linked straight
// to its name, and one that replaces a file or link gets a temporary name
// only for the moment between linking and the exchange of the two names.
// Elsewhere the file is written under its temporary name from the start.
// A temporary name is ".kit", the number of the process, "-" and 8 letters
// or digits (".kit4711-0k3x9a2b"), short enough to fit wherever the
// output's name fits. A new output gets OUTPUT_FILE_MODE less the umask.
//
// What a killed run can leave: under the output's name always the old file
// or the new one in full. Beside it, with unnamed files, nothing for a new
// output, and for a replaced one a temporary file holding the new output in
// full (killed between linking and the exchange) or the old file (killed
// between the exchange and the removal of the old file); without unnamed
// files, the temporary file, however far it was written, or, where the
// names were exchanged, the old file (killed before its removal). The
// first output of a process in a folder removes what killed runs left
// there (remove_stale_temporaries).
class OutputFile {
public:
    // unnamed false: a named temporary file everywhere, as where the file
    // system cannot make unnamed ones.
    explicit OutputFile(bool unnamed = true) : unnamed_(unnamed) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates the file in the folder of output: open_failed with the errno
    // when the folder refuses it.
    Status create(const std::string& output);
    int fd() const { return fd_; }
    // Tells the file system that size bytes are about to be written, so
    // that it places them at once rather than block by block as they
    // arrive (on Linux, ext4 then writes a large file in three quarters of
    // the time). Only a hint: nothing changes the file's size or content,
    // and a file system that cannot, or a disk without the room, shows it
    // when the bytes are written, as it would have without it.
    void reserve(uint64_t size);
    // Closes the file, whose writing ended with write_error (0 or an
    // errno), and puts it under the name output, replacing whatever is
    // there (a read-only file, a link) but a folder, which is never moved.
    // write_failed when writing or closing failed; open_failed when the
    // name refuses the file (a folder there: EISDIR); replace_failed when
    // the complete file could not replace the file or link there. On
    // failure no temporary file remains, and what was there stays.
    Status finish(int write_error, const std::string& output);

private:
    void discard();

    bool unnamed_;
    int fd_ = -1;
    std::string name_; // empty while the file has no name
};

// Removes the temporary files in folder (empty, or ending in its separator)
// whose process no longer runs: what killed runs of the kit left. Files of
// a process that still runs, and every other name, stay.
void remove_stale_temporaries(const std::string& folder);

} // namespace kit
