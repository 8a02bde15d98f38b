#include "base/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <io.h>

#include "base/utf16.h"
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace kit {

namespace {

// One read call moves at most this much, which every platform accepts.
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
// Paths are UTF-8, which the wide functions take as UTF-16.
int status_of(const std::string& path, FileStatus& info) { return ::_wstati64(wide_of(path).c_str(), &info); }
int open_path(const std::string& path, int flags) { return ::_wopen(wide_of(path).c_str(), flags); }

constexpr int OPEN_INPUT_FLAGS = O_RDONLY | O_BINARY;
#else
using FileStatus = struct stat;

int64_t seek_to(int fd, uint64_t position, int whence)
{
    return int64_t(::lseek(fd, off_t(position), whence));
}

int status_of(int fd, FileStatus& info) { return ::fstat(fd, &info); }
int status_of(const std::string& path, FileStatus& info) { return ::stat(path.c_str(), &info); }
int open_path(const std::string& path, int flags) { return ::open(path.c_str(), flags); }

// A FIFO without a writer is then opened, and refused, at once.
constexpr int OPEN_INPUT_FLAGS = O_RDONLY | O_NONBLOCK;
#endif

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
        const unsigned chunk = unsigned(std::min(size - done, max_transfer));
        const auto count = ::read(fd, destination + done, chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            error = errno;
        if (count <= 0)
            break;
        done += size_t(count);
    }
    return done;
}

} // namespace

Status open_input(const std::string& path, int& fd)
{
    fd = open_path(path, OPEN_INPUT_FLAGS);
    FileStatus info;
    if (fd < 0) {
        const int error = errno;
        // Windows cannot open a folder at all, nor Linux a socket.
        if (status_of(path, info) == 0 && !S_ISREG(info.st_mode))
            return Error::not_regular_file;
        return {Error::open_failed, error};
    }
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

namespace {

// Grows bytes by up to more bytes read from reader; false when a read failed,
// its errno in error. A short read leaves bytes at what arrived.
bool read_more(FdReader& reader, std::vector<uint8_t>& bytes, size_t more, int& error)
{
    const size_t old_size = bytes.size();
    bytes.resize(old_size + more);
    const size_t got = reader.read(bytes.data() + old_size, more);
    bytes.resize(old_size + got);
    error = reader.read_error();
    return error == 0;
}

Status read_open_file(int fd, std::vector<uint8_t>& bytes, size_t head_bytes, HeadCheck head_check)
{
    FdReader reader(fd);
    // A regular file's size as the system tells it, never a size of its bytes.
    const uint64_t size = reader.remaining();
    if (size == ByteReader::unknown_size || size > SIZE_MAX)
        return Error::out_of_memory;
    int error = 0;
    const size_t head = head_check ? size_t(std::min<uint64_t>(head_bytes, size)) : 0;
    if (!read_more(reader, bytes, head, error))
        return {Error::read_failed, error};
    if (head_check)
        if (const Error refused = head_check(bytes.data(), bytes.size()); refused != Error::none)
            return refused;
    if (bytes.size() == head && !read_more(reader, bytes, size_t(size) - head, error))
        return {Error::read_failed, error};
    return {};
}

} // namespace

Status read_regular_file(const std::string& path, std::vector<uint8_t>& bytes, size_t head_bytes,
                         HeadCheck head_check)
{
    bytes.clear();
    int fd = -1;
    if (const Status opened = open_input(path, fd); !opened.ok())
        return opened;
    Status status;
    try {
        status = read_open_file(fd, bytes, head_bytes, head_check);
    } catch (const std::bad_alloc&) {
        status = Error::out_of_memory;
    }
    ::close(fd);
    if (!status.ok())
        std::vector<uint8_t>().swap(bytes);
    return status;
}

namespace {

// What a read that ended before size bytes stands for.
Error short_read(const ByteReader& reader)
{
    return reader.read_error() != 0 ? Error::read_failed : Error::truncated;
}

} // namespace

Error read_block(ByteReader& reader, uint64_t size, ByteBuffer& block)
{
    block.reset();
    const uint64_t remaining = reader.remaining();
    if (remaining != ByteReader::unknown_size) {
        if (size > remaining)
            return Error::truncated;
        if (!block.allocate(size_t(size))) {
            reader.skip(size);
            return reader.read_error() != 0 ? Error::read_failed : Error::out_of_memory;
        }
        return reader.read(block.data(), block.size()) == size ? Error::none : short_read(reader);
    }

    // Size unknown: take the bytes in growing steps, never more than arrived.
    std::vector<uint8_t> bytes;
    constexpr uint64_t step = uint64_t(1) << 20;
    while (bytes.size() < size) {
        const size_t old_size = bytes.size();
        const size_t want = size_t(std::min<uint64_t>(size - old_size, std::max<uint64_t>(step, old_size)));
        try {
            bytes.resize(old_size + want);
        } catch (const std::bad_alloc&) {
            return Error::out_of_memory;
        }
        const size_t got = reader.read(bytes.data() + old_size, want);
        if (got < want)
            return short_read(reader);
    }
    if (!block.allocate(bytes.size()))
        return Error::out_of_memory;
    std::copy(bytes.begin(), bytes.end(), block.data());
    return Error::none;
}

size_t MemoryReader::read(uint8_t* destination, size_t size)
{
    if (position_ >= size_)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(size, size_ - position_));
    std::memcpy(destination, data_ + position_, count);
    position_ += count;
    return count;
}

FdReader::FdReader(int fd) : fd_(fd)
{
    const int64_t start = seek_to(fd, 0, SEEK_CUR);
    position_ = start > 0 ? uint64_t(start) : 0;
    uint64_t size = 0;
    if (regular_file_size(fd, size))
        size_ = size;
}

size_t FdReader::read(uint8_t* destination, size_t size)
{
    if (error_ != 0 || (size_ != unknown_size && position_ >= size_))
        return 0;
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

} // namespace kit
