// Opening, reading and writing files.
//
// Inputs are read strictly from the front through a ByteReader, so that the
// same walk runs over a file descriptor or over bytes held in memory. Outputs
// go to an OutputSink, one whole file at a time.
#pragma once

#include <cstdint>
#include <string>

#include "common/byte_buffer.h"
#include "common/error.h"

namespace kit {

// Read and write permission for the owner, less the umask, for a new output file.
extern const int OUTPUT_FILE_MODE;

// Opens the input of a run, read-only. Only a regular file is taken: a
// FIFO, pipe, device or folder gives not_regular_file (a FIFO without
// waiting for a writer), a failed open open_failed with the errno.
Status open_input(const std::string& path, int& fd);

// The line "Could not open|write|read <path> (<reason>)", without its
// newline, for a status for which is_file_failure holds; the path escaped
// like every path in a message.
std::string describe_file_failure(const std::string& path, const Status& status);

class ByteReader {
public:
    static constexpr uint64_t unknown_size = UINT64_MAX;

    virtual ~ByteReader() = default;
    // Reads up to size bytes; fewer only at the end of the input or when a
    // read fails, which read_error then tells.
    virtual size_t read(uint8_t* destination, size_t size) = 0;
    // Moves to an absolute position; past the end is allowed and reads nothing.
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
    // Bytes from the position to the end, or unknown_size.
    virtual uint64_t remaining() const = 0;

    // The errno of a read or seek that failed, or 0. After a failure nothing
    // more is read, so that a walk meets the end of the input.
    virtual int read_error() const { return 0; }

    void skip(uint64_t count) { seek(position() + count); }
};

// read_failed with the reader's errno once a read failed, else none: the
// walks turn a failed read, which they meet as an early end, into this.
inline Status read_failure(const ByteReader& reader)
{
    return reader.read_error() != 0 ? Status{Error::read_failed, reader.read_error()} : Status{};
}

// Reads exactly size bytes into a new buffer. A size beyond what the input
// still holds is refused before anything is allocated; when the input cannot
// tell its size, the buffer grows with the bytes that really arrive. When
// memory runs out, the bytes are skipped.
Error read_block(ByteReader& reader, uint64_t size, ByteBuffer& block);

class MemoryReader final : public ByteReader {
public:
    MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t read(uint8_t* destination, size_t size) override;
    void seek(uint64_t position) override { position_ = position; }
    uint64_t position() const override { return position_; }
    uint64_t remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;
};

// Reads a descriptor that it does not own, from its current position.
class FdReader final : public ByteReader {
public:
    explicit FdReader(int fd);
    size_t read(uint8_t* destination, size_t size) override;
    void seek(uint64_t position) override;
    uint64_t position() const override { return position_; }
    uint64_t remaining() const override;
    int read_error() const override { return error_; }

private:
    int fd_;
    uint64_t position_ = 0;
    uint64_t size_ = unknown_size;
    int error_ = 0;
};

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
    // Returns none, open_failed or write_failed with the system's errno.
    virtual Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) = 0;
    // Writes the head pieces and then the body as the whole content of the
    // file. By default the body is gathered and handed to write_file behind
    // the head pieces (out_of_memory when it cannot be held).
    virtual Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                       BodySource& body);
};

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

// Writes files beside the input. Every output is written to a new file of
// a short name of its own in the output's folder and renamed over the
// output's name once it is complete and closed: a name that already exists,
// a link included, is replaced, never written through, and a failed or
// killed run leaves no partial file under an output's name. A failure of
// the name or the folder (creating, renaming) is open_failed, one of the
// data (writing, closing) write_failed; either leaves no temporary file.
//
// An output whose name is a name of the input file itself (an input called
// "one.bmp" converts to "one.bmp", or a second hard link) is refused with
// output_is_input, before anything is created, so that no input is
// replaced while it is read. A link that points to the input is a name of
// its own, and is replaced like any other.
class FileSink final : public OutputSink {
public:
    // input_fd: the open input, never to be replaced; -1 for none.
    explicit FileSink(int input_fd = -1);
    Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) override;
    // Writes the body's pieces as they come.
    Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                               BodySource& body) override;

private:
    FileIdentity input_;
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
