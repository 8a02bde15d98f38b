// The input of a run: opening it, and reading it strictly from the front
// through a ByteReader, so that the same walk runs over a file descriptor
// or over bytes held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"

namespace kit {

// Opens the input of a run, read-only. Only a regular file is taken: a
// FIFO, pipe, device or folder gives not_regular_file (a FIFO without
// waiting for a writer), a failed open open_failed with the errno.
Status open_input(const std::string& path, int& fd);

// Reads the whole regular file at path into bytes, opened as open_input
// opens it, so that a FIFO, pipe, device or folder is refused before
// anything is read (not_regular_file). Its bytes are as many as the system
// says the file holds, or fewer if it shrinks meanwhile. With head_check,
// the file's first head_bytes bytes (all of a shorter file) are read first
// and handed to it: an error that it returns is the result, and nothing
// more is read or allocated. Nothing is kept on a failure.
//   not_regular_file, open_failed and read_failed with the errno,
//   out_of_memory, head_check's error
using HeadCheck = Error (*)(const uint8_t* head, size_t size);
Status read_regular_file(const std::string& path, std::vector<uint8_t>& bytes, size_t head_bytes = 0,
                         HeadCheck head_check = nullptr);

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
    // more is read: a walk meets an end, and tells the failure (read_failure)
    // there.
    virtual int read_error() const { return 0; }

    void skip(uint64_t count) { seek(position() + count); }
};

// read_failed with the reader's errno once a read failed, else none. A walk
// that meets an early end asks this, and tells a failed read as the failure
// of the input that it is.
inline Status read_failure(const ByteReader& reader)
{
    return reader.read_error() != 0 ? Status{Error::read_failed, reader.read_error()} : Status{};
}

// The status of an error met in reading from reader: read_failed with the
// reader's errno, any other error as it is.
inline Status read_status(const ByteReader& reader, Error error)
{
    return error == Error::read_failed ? read_failure(reader) : Status{error};
}

// Reads exactly size bytes into a new buffer. A size beyond what the input
// still holds is refused before anything is allocated; when the input cannot
// tell its size, the buffer grows with the bytes that really arrive. When
// memory runs out, the bytes are skipped.
//   truncated, out_of_memory, read_failed (the reader failed)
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

} // namespace kit
