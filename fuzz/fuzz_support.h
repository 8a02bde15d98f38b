// Shared pieces of the fuzz targets: sinks that check what can be checked
// of the outputs without keeping them, and the limits of the targets that
// do not check the memory bound themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_buffer.h"
#include "output/output_sink.h"

namespace fuzzkit {

// For the output names: small enough for thousands of runs a second, large
// enough for every path of the walks (a picture of 512 by 512 pixels of one
// byte). The targets of the whole conversion and extraction run with the
// programs' own limits and check memory_bound.h instead.
constexpr uint64_t max_picture_bytes = uint64_t(1) << 18;
constexpr uint64_t max_entry_bytes = uint64_t(1) << 18;

// A finding: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail() { __builtin_trap(); }

inline void check(bool condition)
{
    if (!condition)
        fail();
}

// Reads every byte of the first MiB of every output, so that the address
// sanitizer sees a piece that points outside its buffer, and counts the
// rest without reading it; checks that the size field of a BMP file from
// the writer matches the count. A streamed body is taken piece by piece, as
// the file sink takes it, and must keep its promise (no empty piece before
// its end, no piece past its size); past its first MiB it is counted from
// its size and no longer taken, as a file sink stops taking after a failed
// write, so that a valid input of a few KiB that writes gigabytes stays fast.
class CheckingSink : public kit::OutputSink {
public:
    kit::Status write_file(const std::string& path, const kit::ByteSpan* pieces, size_t count) override
    {
        start(path);
        for (size_t i = 0; i < count; ++i)
            take(pieces[i]);
        // The BMP writer hands over headers, palette and pixels as three
        // pieces; embedded files and archive entries come as one.
        return finish(count == 3);
    }

    kit::Status write_file_streamed(const std::string& path, const kit::ByteSpan* head, size_t head_count,
                                    kit::BodySource& body) override
    {
        start(path);
        for (size_t i = 0; i < head_count; ++i)
            take(head[i]);
        uint64_t left = body.size();
        while (left > 0 && total_ < read_bytes) {
            const kit::ByteSpan piece = body.next();
            check(piece.size > 0 && piece.size <= left);
            take(piece);
            left -= piece.size;
        }
        total_ += left;
        // Only the BMP writer streams, behind its headers and palette.
        return finish(true);
    }

    size_t files() const { return files_; }

protected:
    virtual void check_path(const std::string& path) { check(!path.empty()); }

private:
    void start(const std::string& path)
    {
        check_path(path);
        total_ = 0;
    }

    static constexpr uint64_t read_bytes = uint64_t(1) << 20;

    void take(const kit::ByteSpan& piece)
    {
        const size_t read = total_ < read_bytes ? size_t(std::min<uint64_t>(piece.size, read_bytes - total_)) : 0;
        for (size_t k = 0; k < read; ++k) {
            const uint8_t byte = piece.data[k];
            if (total_ + k < sizeof head_)
                head_[total_ + k] = byte;
            checksum_ = checksum_ * 31 + byte;
        }
        total_ += piece.size;
    }

    kit::Status finish(bool from_bmp_writer)
    {
        if (from_bmp_writer) {
            check(total_ >= 54 && head_[0] == 'B' && head_[1] == 'M');
            check(kit::load_le32(head_ + 2) == total_);
        }
        ++files_;
        return {};
    }

    size_t files_ = 0;
    uint64_t total_ = 0;
    uint8_t head_[6] = {};
    uint64_t checksum_ = 0;
};

} // namespace fuzzkit
