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

// The two ways the kit opens files; binary mode where the platform has one.
extern const int OPEN_INPUT_FLAGS;
extern const int OPEN_OUTPUT_FLAGS;
// Read and write permission for the owner of a new output file.
extern const int OUTPUT_FILE_MODE;

// Opens path, or writes "Could not open <path> (<reason>)" to the standard
// error stream and ends the process with status -1. For programs' edges only.
int open_or_exit(const std::string& path, int flags, int mode);

class ByteReader {
public:
    static constexpr uint64_t unknown_size = UINT64_MAX;

    virtual ~ByteReader() = default;
    // Reads up to size bytes; fewer only at the end of the input (a read
    // error counts as the end).
    virtual size_t read(uint8_t* destination, size_t size) = 0;
    // Moves to an absolute position; past the end is allowed and reads nothing.
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
    // Bytes from the position to the end, or unknown_size.
    virtual uint64_t remaining() const = 0;

    void skip(uint64_t count) { seek(position() + count); }
};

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

private:
    int fd_;
    uint64_t position_ = 0;
    uint64_t size_ = unknown_size;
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

// Writes files beside the input. A file whose write or close fails is
// removed again, so that no partial output stays behind.
//
// An output whose path names the input file itself (an input called
// "one.bmp" converts to "one.bmp") is refused with output_is_input, so
// that no input is destroyed while it is read.
class FileSink final : public OutputSink {
public:
    // input_fd: the open input, never to be overwritten; -1 for none.
    explicit FileSink(int input_fd = -1);
    Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) override;
    // Writes the body's pieces as they come.
    Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                               BodySource& body) override;

private:
    bool is_input(const std::string& path) const;

    bool has_input_ = false;
    uint64_t input_device_ = 0;
    uint64_t input_inode_ = 0;
};

inline Status write_whole_file(OutputSink& sink, const std::string& path, ByteSpan data)
{
    return sink.write_file(path, &data, 1);
}

// Creates or truncates the file at path and writes the pieces into it.
Status write_whole_file(const std::string& path, const ByteSpan* pieces, size_t count);
Status write_whole_file(const std::string& path, const uint8_t* data, size_t length);

} // namespace kit
