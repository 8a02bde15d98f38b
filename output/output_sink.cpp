/*
 * Turns byte pieces in memory, or a body produced bit by bit, into complete files on disk. Each
 * path that reaches the disk goes through write_new_file, which creates an OutputFile, lets a
 * callback write to its descriptor and passes the callback's errno to finish, where the new file
 * takes its name or is dropped. FileSink first compares the identity of the output's name with the
 * input and the ProtectedFiles, so a refusal comes before anything is created.
 */
#include "output/output_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kit {

namespace {

// One write call moves at most this much, which every platform accepts.
constexpr size_t max_transfer = size_t(1) << 30;

// Returns 0, or the errno of the failed write.
int write_fully(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // The cap also keeps the cast lossless: 2^30 fits in unsigned, whereas a 64-bit size might
        // not. A write may take less than the chunk, so the loop advances by count, not by chunk.
        const unsigned chunk = unsigned(std::min(size, max_transfer));
        const auto count = ::write(fd, data, chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        // A write of nothing sets no errno and would repeat forever, so it is reported as a full
        // disk.
        if (count == 0)
            return ENOSPC;
        data += count;
        size -= size_t(count);
    }
    return 0;
}

// Writes the file at path with write_content(fd), which returns 0 or the
// errno of a failed write, as an OutputFile put in place at the end.
template <typename Content>
Status write_new_file(const std::string& path, uint64_t size, Content write_content)
{
    OutputFile file;
    if (const Status status = file.create(path); !status.ok())
        return status;
    file.reserve(size);
    // finish runs even after a failed write, since it closes the file and turns the errno into the
    // Status.
    return file.finish(write_content(file.fd()), path);
}

uint64_t total_size(const ByteSpan* pieces, size_t count)
{
    uint64_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += pieces[i].size;
    return size;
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
    return write_new_file(path, total_size(pieces, count), [&](int fd) { return write_pieces(fd, pieces, count); });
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
    // Where size_t has 32 bits, a larger body would be cut by the cast, so it is refused first.
    if (body.size() > SIZE_MAX || !gathered.allocate(size_t(body.size())))
        return Error::out_of_memory;
    size_t filled = 0;
    while (filled < gathered.size()) {
        const ByteSpan piece = body.next();
        if (piece.size == 0)
            break;
        // Bytes beyond the announced size are dropped: with size() 10 and two pieces of 6, the
        // second gives 4.
        const size_t take = std::min(piece.size, gathered.size() - filled);
        std::memcpy(gathered.data() + filled, piece.data, take);
        filled += take;
    }
    std::vector<ByteSpan> pieces(head, head + head_count);
    pieces.push_back({gathered.data(), filled});
    return write_file(path, pieces.data(), pieces.size());
}

bool ProtectedFiles::comes_before(const Entry& a, const Entry& b)
{
    if (a.identity.volume != b.identity.volume)
        return a.identity.volume < b.identity.volume;
    if (a.identity.index != b.identity.index)
        return a.identity.index < b.identity.index;
    // The path index breaks ties, so that find meets the earliest path of a file first.
    return a.path < b.path;
}

ProtectedFiles::ProtectedFiles(std::vector<std::string> paths) : paths_(std::move(paths))
{
    // For a symbolic link the two identities differ, and both the target and the link become
    // protected.
    for (size_t index = 0; index < paths_.size(); ++index)
        for (const FileIdentity& identity : {identity_of_file(paths_[index]), identity_of_name(paths_[index])})
            if (identity.known)
                entries_.push_back({identity, index});
    std::sort(entries_.begin(), entries_.end(), comes_before);
}

const std::string* ProtectedFiles::find(const FileIdentity& identity) const
{
    // Index 0 sorts before or level with every entry of the same file. If paths 0 and 1 are hard
    // links to one file, the search lands on an entry of path 0. An unknown identity equals
    // nothing, so it yields null.
    const Entry wanted{identity, 0};
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), wanted, comes_before);
    return at != entries_.end() && at->identity == identity ? &paths_[at->path] : nullptr;
}

FileSink::FileSink(int input_fd, const ProtectedFiles* others)
    : input_(identity_of_descriptor(input_fd)), others_(others)
{
}

bool FileSink::would_replace_an_input(const std::string& path) const
{
    // A name that does not exist yet has an unknown identity, which matches neither the input nor
    // an entry.
    const FileIdentity output = identity_of_name(path);
    return output == input_ || (others_ && output.known && others_->find(output));
}

Status FileSink::write_file(const std::string& path, const ByteSpan* pieces, size_t count)
{
    if (would_replace_an_input(path))
        return Error::output_is_input;
    return write_whole_file(path, pieces, count);
}

Status FileSink::write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                     BodySource& body)
{
    if (would_replace_an_input(path))
        return Error::output_is_input;
    return write_new_file(path, total_size(head, head_count) + body.size(), [&](int fd) {
        int error = write_pieces(fd, head, head_count);
        for (uint64_t left = body.size(); left > 0 && error == 0;) {
            const ByteSpan piece = body.next();
            if (piece.size == 0)
                break;
            const size_t take = size_t(std::min<uint64_t>(piece.size, left));
            // Each piece is written before the next call to next(), which ends its validity.
            error = write_fully(fd, piece.data, take);
            left -= take;
        }
        return error;
    });
}

} // namespace kit
