// Where outputs go: an OutputSink takes one whole file at a time, and
// FileSink writes it beside the input, never over the input itself (the
// operating system's side is output/output_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "output/output_file.h"

namespace kit {

// The body of a file, produced a piece at a time, for files that are not
// held whole in memory.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Bytes of the whole body.
    virtual uint64_t size() const = 0;
    // The next piece, valid until the next call; the pieces add up to
    // size(), and none is empty before the body ends.
    virtual ByteSpan next() = 0;
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Writes the pieces, in order, as the whole content of the file at path.
    // Returns none, or open_failed, write_failed or replace_failed with the
    // system's errno.
    virtual Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) = 0;
    // Writes the head pieces and then the body as the whole content of the
    // file. By default the body is gathered and handed to write_file behind
    // the head pieces (out_of_memory when it cannot be held).
    virtual Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                       BodySource& body);
};

// Writes files beside the input. Every output is written to a new file in
// the output's folder, without a name or under a short one of its own, and
// put under the output's name once it is complete and closed: a name that
// already exists, a link included, is replaced, never written through, and
// a failed or killed run leaves no partial file under an output's name. A
// failure of the name or the folder (creating, naming) is open_failed, one
// of the data (writing, closing) write_failed, and a complete file that
// cannot take the place of the one under its name replace_failed; none
// leaves a temporary file (see output/output_file.h for what a kill can
// leave).
//
// The files that no output of a run may replace: its inputs, each known by
// its file (a hard link is the same file) and by the name itself where that
// is a symbolic link, with the path by which the run names it.
class ProtectedFiles {
public:
    ProtectedFiles() = default;
    explicit ProtectedFiles(std::vector<std::string> paths);
    // The path of the protected file that identity is (the first one, where
    // two paths name it), or null.
    const std::string* find(const FileIdentity& identity) const;

private:
    struct Entry {
        FileIdentity identity;
        size_t path;
    };
    static bool comes_before(const Entry& a, const Entry& b);

    std::vector<std::string> paths_;
    std::vector<Entry> entries_; // by identity, then path
};

// An output whose name is a name of the input file itself (an input called
// "one.bmp" converts to "one.bmp", or a second hard link), or of another
// protected file, is refused with output_is_input, before anything is
// created, so that no input is replaced. A link that points to the input is
// a name of its own, and is replaced like any other.
class FileSink final : public OutputSink {
public:
    // input_fd: the open input, never to be replaced; -1 for none. others:
    // the run's other inputs, or null.
    explicit FileSink(int input_fd = -1, const ProtectedFiles* others = nullptr);
    Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) override;
    // Writes the body's pieces as they come.
    Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                               BodySource& body) override;

private:
    bool would_replace_an_input(const std::string& path) const;

    FileIdentity input_;
    const ProtectedFiles* others_;
};

inline Status write_whole_file(OutputSink& sink, const std::string& path, ByteSpan data)
{
    return sink.write_file(path, &data, 1);
}

// Writes the pieces as the file at path, the way FileSink does, without
// its guard of the input.
Status write_whole_file(const std::string& path, const ByteSpan* pieces, size_t count);
Status write_whole_file(const std::string& path, const uint8_t* data, size_t length);

} // namespace kit
