// The operating system's side of writing an output: a new file in the
// output's folder, renamed over the output's name once it is complete, and
// the identity of a file, for the guard of the input. Linux and Windows
// differ here only.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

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
// The file of the name itself: a link is a file of its own, not its target
// (lstat; on Windows the reparse point is opened, not followed). Unknown
// when the name does not exist.
FileIdentity identity_of_name(const std::string& path);

// One output while it is written. The file has no name under the output's
// until finish() renames it over that name; on Linux it has no name at all
// until then where the file system can make unnamed files (O_TMPFILE), so
// that even a killed run leaves nothing behind. Elsewhere its name is 12
// bytes, ".kit" and 8 letters or digits, so that it fits wherever the
// output's name fits. A new output gets OUTPUT_FILE_MODE less the umask.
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
    // errno), and renames it over output, replacing whatever is there
    // (a read-only file, a link) but a folder: write_failed when writing
    // or closing failed, open_failed when the name refuses the file. On
    // failure no temporary file remains.
    Status finish(int write_error, const std::string& output);

private:
    void discard();

    bool unnamed_;
    int fd_ = -1;
    std::string name_; // empty while the file has no name
};

} // namespace kit
