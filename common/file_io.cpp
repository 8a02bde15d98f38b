/*
 * Wraps the system's open, read, write and status calls, which differ between Windows and POSIX,
 * into block reads and whole-file writes. On the input side, open_input yields a descriptor,
 * FdReader or MemoryReader serves bytes from it or from memory, and read_block gathers them into a
 * buffer. FdReader keeps its own position beside the descriptor's offset, so other code must not
 * move that offset while a reader is in use. On the output side, spans pass through write_pieces
 * and write_fully into an OutputFile. FileSink takes the input's identity when constructed and
 * compares it before each write, so the input has to be open first.
 */
#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/output_file.h"
#include "common/strings.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace kit {

#ifdef _WIN32
const int OUTPUT_FILE_MODE = _S_IREAD | _S_IWRITE;
#else
const int OUTPUT_FILE_MODE = S_IRUSR | S_IWUSR;
#endif

namespace {

// One read or write call moves at most this much, which every platform accepts.
constexpr size_t max_transfer = size_t(1) << 30;

// The Windows runtime's lseek and fstat hold offsets and sizes in 32 bits;
// its 64-bit forms reach past 2 GiB as off_t does on Linux.
#ifdef _WIN32
using FileStatus = struct _stati64;

int64_t seek_to(int fd, uint64_t position, int whence)
{
    return _lseeki64(fd, int64_t(position), whence);
}

int status_of(int fd, FileStatus& info) { return ::_fstati64(fd, &info); }
int status_of(const std::string& path, FileStatus& info) { return ::_stati64(path.c_str(), &info); }

constexpr int OPEN_INPUT_FLAGS = O_RDONLY | O_BINARY;
#else
using FileStatus = struct stat;

int64_t seek_to(int fd, uint64_t position, int whence)
{
    return int64_t(::lseek(fd, off_t(position), whence));
}

int status_of(int fd, FileStatus& info) { return ::fstat(fd, &info); }
int status_of(const std::string& path, FileStatus& info) { return ::stat(path.c_str(), &info); }

// A FIFO without a writer is then opened, and refused, at once.
constexpr int OPEN_INPUT_FLAGS = O_RDONLY | O_NONBLOCK;
#endif

// On false, size is left untouched. Only a regular file's st_size tells how many bytes can be
// read.
bool regular_file_size(int fd, uint64_t& size)
{
    FileStatus info;
    if (status_of(fd, info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = uint64_t(info.st_size);
    return true;
}

// Reads until size bytes arrived, the input ends or a read fails; error is
// then the errno of the failure.
size_t read_fully(int fd, uint8_t* destination, size_t size, int& error)
{
    size_t done = 0;
    while (done < size) {
        // The cap also makes the narrowing to unsigned lossless: 2.5 GiB goes out as requests of
        // 1, 1 and 0.5 GiB.
        const unsigned chunk = unsigned(std::min(size - done, max_transfer));
        const auto count = ::read(fd, destination + done, chunk);
        // A signal interrupted the call before any byte moved, so the same request is repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            error = errno;
        // Zero is the end of the input and leaves error as it was; that is how callers tell it
        // from a failure.
        if (count <= 0)
            break;
        done += size_t(count);
    }
    return done;
}

// Returns 0, or the errno of the failed write.
int write_fully(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const unsigned chunk = unsigned(std::min(size, max_transfer));
        const auto count = ::write(fd, data, chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        // A write that takes nothing yet reports no failure would repeat forever, so it is
        // reported as a full disk.
        if (count == 0)
            return ENOSPC;
        data += count;
        size -= size_t(count);
    }
    return 0;
}

} // namespace

// On success the caller owns fd; on every failure it is -1. Non-blocking mode serves only the open
// itself and is cleared before success is returned.
Status open_input(const std::string& path, int& fd)
{
    fd = ::open(path.c_str(), OPEN_INPUT_FLAGS);
    FileStatus info;
    if (fd < 0) {
        // Saved first, since the status call below may overwrite errno.
        const int error = errno;
        // Windows cannot open a folder at all, nor Linux a socket.
        if (status_of(path, info) == 0 && !S_ISREG(info.st_mode))
            return Error::not_regular_file;
        return {Error::open_failed, error};
    }
    // Asks the open descriptor, not the path, so the file checked is the very one that will be
    // read, even if the name is replaced meanwhile.
    if (status_of(fd, info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        return Error::not_regular_file;
    }
#ifndef _WIN32
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
    return {};
}

std::string describe_file_failure(const std::string& path, const Status& status)
{
    // Every status other than the two named gets "read", not_regular_file included.
    const char* verb = status.error == Error::open_failed ? "open" : status.error == Error::write_failed ? "write"
                                                                                                        : "read";
    // not_regular_file is returned without an errno, so its text comes from describe.
    const std::string reason =
        status.error == Error::not_regular_file ? describe(status.error) : std::strerror(status.system_error);
    return format_string("Could not %s %s (%s)", verb, escape_for_terminal(path).c_str(), reason.c_str());
}

// The block's content counts only when the result is Error::none: a known-size read that comes up
// short leaves it allocated but partly filled.
Error read_block(ByteReader& reader, uint64_t size, ByteBuffer& block)
{
    block.reset();
    const uint64_t remaining = reader.remaining();
    if (remaining != ByteReader::unknown_size) {
        if (size > remaining)
            return Error::truncated;
        if (!block.allocate(size_t(size))) {
            // Leaves the reader just behind the block, as a successful read would, so a walk can
            // go on with what follows.
            reader.skip(size);
            return Error::out_of_memory;
        }
        return reader.read(block.data(), block.size()) == size ? Error::none : Error::truncated;
    }

    // Size unknown: take the bytes in growing steps, never more than arrived.
    std::vector<uint8_t> bytes;
    constexpr uint64_t step = uint64_t(1) << 20;
    while (bytes.size() < size) {
        const size_t old_size = bytes.size();
        // The buffer doubles once it holds a full step: 5 MiB arrives as 1, 1, 2 and 1 MiB. A huge
        // claimed size thus costs at most about twice what was really delivered.
        const size_t want = size_t(std::min<uint64_t>(size - old_size, std::max<uint64_t>(step, old_size)));
        try {
            bytes.resize(old_size + want);
        } catch (const std::bad_alloc&) {
            return Error::out_of_memory;
        }
        const size_t got = reader.read(bytes.data() + old_size, want);
        if (got < want)
            return Error::truncated;
    }
    if (!block.allocate(bytes.size()))
        return Error::out_of_memory;
    std::copy(bytes.begin(), bytes.end(), block.data());
    return Error::none;
}

size_t MemoryReader::read(uint8_t* destination, size_t size)
{
    // seek accepts positions past the end; without this test the subtraction below would wrap
    // around.
    if (position_ >= size_)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(size, size_ - position_));
    std::memcpy(destination, data_ + position_, count);
    position_ += count;
    return count;
}

FdReader::FdReader(int fd) : fd_(fd)
{
    // A descriptor that cannot seek, such as a pipe, gives -1 and counts from 0. One already read
    // up to byte 100 starts at 100, so positions stay absolute in the file.
    const int64_t start = seek_to(fd, 0, SEEK_CUR);
    position_ = start > 0 ? uint64_t(start) : 0;
    uint64_t size = 0;
    if (regular_file_size(fd, size))
        size_ = size;
}

size_t FdReader::read(uint8_t* destination, size_t size)
{
    // The position test is essential after a seek past the end, which leaves the descriptor's
    // offset where it was: reading anyway would return bytes from the old place.
    if (error_ != 0 || (size_ != unknown_size && position_ >= size_))
        return 0;
    // Bytes that arrived before a failure are still counted and returned; the next call then gives
    // 0.
    const size_t count = read_fully(fd_, destination, size, error_);
    position_ += count;
    return count;
}

void FdReader::seek(uint64_t position)
{
    // A position past the end of a regular file reads nothing; seeking there
    // is not needed, and offsets past the platform's range are not seekable.
    if (size_ != unknown_size && position > size_) {
        position_ = position;
        return;
    }
    // position_ changes only once the descriptor has moved. On failure the first errno is kept,
    // which stops all later reads.
    if (seek_to(fd_, position, SEEK_SET) >= 0)
        position_ = position;
    else if (error_ == 0)
        error_ = errno;
}

uint64_t FdReader::remaining() const
{
    if (size_ == unknown_size)
        return unknown_size;
    return position_ < size_ ? size_ - position_ : 0;
}

namespace {

// Writes the file at path with write_content(fd), which returns 0 or the
// errno of a failed write, as an OutputFile put in place at the end.
template <typename Content>
Status write_new_file(const std::string& path, Content write_content)
{
    OutputFile file;
    if (const Status status = file.create(path); !status.ok())
        return status;
    // The content is written while the argument is evaluated, so finish receives its errno and is
    // called after a failed write too.
    return file.finish(write_content(file.fd()), path);
}

int write_pieces(int fd, const ByteSpan* pieces, size_t count)
{
    int error = 0;
    for (size_t i = 0; i < count && error == 0; ++i)
        error = write_fully(fd, pieces[i].data, pieces[i].size);
    return error;
}

} // namespace

Status write_whole_file(const std::string& path, const ByteSpan* pieces, size_t count)
{
    return write_new_file(path, [&](int fd) { return write_pieces(fd, pieces, count); });
}

Status write_whole_file(const std::string& path, const uint8_t* data, size_t length)
{
    const ByteSpan piece{data, length};
    return write_whole_file(path, &piece, 1);
}

Status OutputSink::write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                       BodySource& body)
{
    ByteBuffer gathered;
    // The size is compared before the cast, which would otherwise cut a 64-bit size short where
    // size_t has 32 bits.
    if (body.size() > SIZE_MAX || !gathered.allocate(size_t(body.size())))
        return Error::out_of_memory;
    size_t filled = 0;
    while (filled < gathered.size()) {
        const ByteSpan piece = body.next();
        if (piece.size == 0)
            break;
        const size_t take = std::min(piece.size, gathered.size() - filled);
        std::memcpy(gathered.data() + filled, piece.data, take);
        filled += take;
    }
    std::vector<ByteSpan> pieces(head, head + head_count);
    // Uses filled, not the allocated size, so a body that ends early adds no unwritten bytes. The
    // span points into gathered, which must live until write_file returns.
    pieces.push_back({gathered.data(), filled});
    return write_file(path, pieces.data(), pieces.size());
}

FileSink::FileSink(int input_fd) : input_(identity_of_descriptor(input_fd)) {}

Status FileSink::write_file(const std::string& path, const ByteSpan* pieces, size_t count)
{
    // An identity that is not known equals nothing, so a new name, or a sink without an input,
    // passes.
    if (identity_of_name(path) == input_)
        return Error::output_is_input;
    return write_whole_file(path, pieces, count);
}

Status FileSink::write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                     BodySource& body)
{
    if (identity_of_name(path) == input_)
        return Error::output_is_input;
    return write_new_file(path, [&](int fd) {
        int error = write_pieces(fd, head, head_count);
        for (uint64_t left = body.size(); left > 0 && error == 0;) {
            const ByteSpan piece = body.next();
            if (piece.size == 0)
                break;
            // Bounds the body to its announced size: with 100 bytes announced and pieces of 64 and
            // 64, 64 and then 36 are written.
            const size_t take = size_t(std::min<uint64_t>(piece.size, left));
            error = write_fully(fd, piece.data, take);
            left -= take;
        }
        return error;
    });
}

} // namespace kit
