// Shared pieces of the fuzz targets: sinks that keep outputs in memory and
// check what can be checked of them, and the limits that keep a run small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/byte_buffer.h"
#include "common/file_io.h"

namespace fuzzkit {

// Small enough for thousands of runs a second, large enough for every path
// of the walks: a picture of 512 by 512 pixels of one byte.
constexpr uint64_t max_picture_bytes = uint64_t(1) << 18;
constexpr uint64_t max_entry_bytes = uint64_t(1) << 18;

// A finding: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail() { __builtin_trap(); }

inline void check(bool condition)
{
    if (!condition)
        fail();
}

// Reads every byte of every output, so that the address sanitizer sees a
// piece that points outside its buffer, and checks that the size field of a
// BMP file from the writer matches the bytes written. A streamed body is
// taken piece by piece, as the file sink takes it, and must keep its
// promise: no empty piece before its end, pieces that add up to its size.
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
        for (uint64_t left = body.size(); left > 0;) {
            const kit::ByteSpan piece = body.next();
            check(piece.size > 0 && piece.size <= left);
            take(piece);
            left -= piece.size;
        }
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

    void take(const kit::ByteSpan& piece)
    {
        for (size_t k = 0; k < piece.size; ++k) {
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
