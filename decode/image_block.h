// An encoded picture block: two zlib streams, back to back in the input.
// Stream 1 inflates to the data stream and stream 2 to the control stream
// of the zero-run expansion; the expanded sequence then becomes the
// picture's pixel rows.
//
// The expanded sequence is never held whole: once its runs are checked,
// four cursors produce the four planes a window at a time, and the rows
// are reconstructed from those windows as their consumer asks for them
// (decode/rows.h).
// docs/formats.md walks through a block of the bundled sample byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "decode/planes.h"
#include "decode/rows.h"
#include "decode/zero_runs.h"

namespace kit {

// The four sizes of a block, as its header declares them: stream 1 holds
// the data stream, stream 2 the control stream.
struct BlockSizes {
    uint32_t data_packed_size = 0;    // bytes of stream 1 in the input
    uint32_t data_size = 0;           // stream 1 inflated, as declared
    uint32_t control_packed_size = 0; // bytes of stream 2 in the input
    uint32_t control_size = 0;        // stream 2 inflated, as declared
};

struct PictureGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 0;
};

// The most bytes that a picture's rows, each padded to 4 bytes, may take:
// every picture that decodes is also one BMP file, whose 32-bit size
// counts 54 bytes of headers besides.
constexpr uint64_t MAX_PADDED_ROWS_BYTES = UINT32_MAX - (14 + 40);

// Bytes of the rows of a picture, or an error when its depth is not 1 to 4
// bytes or its padded rows pass MAX_PADDED_ROWS_BYTES.
Error picture_row_bytes(const PictureGeometry& geometry, uint64_t& rows_bytes);

// The checks of a picture's size that decode_image_block makes before it
// inflates anything, for a caller that reads the packed streams only once
// they pass: errors of picture_row_bytes, and too_large when the rows pass
// max_picture_bytes.
Error check_picture_size(const PictureGeometry& geometry, uint64_t max_picture_bytes);

// The inflated streams of a picture block, with its runs and rows checked,
// from which the picture is produced without the expanded sequence ever
// being held whole.
struct CheckedBlock {
    ByteBuffer data;
    ByteBuffer control;
    uint32_t expanded_length = 0; // T
    // The list of the runs, over which the cursors at the starts of the
    // four planes stand.
    ByteBuffer runs;
    RunCursor quarters[4];
};

// Inflates both packed streams, which packed holds back to back (the caller
// has read them), and checks the runs to T and that the picture's rows fit
// in T. Only as much of each stream is kept as the picture can use;
// nothing of T's size is allocated.
//   truncated          packed does not hold both streams
//   too_large          the rows or T pass max_picture_bytes
//   any error of picture_row_bytes, inflate_zlib, check_zero_runs or
//   check_rows_fit
Error decode_image_block(ByteSpan packed, const PictureGeometry& geometry, const BlockSizes& sizes,
                         uint64_t max_picture_bytes, CheckedBlock& block);

// For a caller that inflates the streams on its own (the web build, where
// the browser inflates), the same steps as inflate_image_block: the control
// stream is inflated first, keeping control_keep bytes of it, told by its
// first CONTROL_HEAD_SIZE bytes (fewer when it holds fewer); its T, which
// read_checked_expanded_length reads (its errors, or too_large), is what to
// keep of the data stream. The streams then go into block.data and
// block.control for check_image_block.
constexpr size_t CONTROL_HEAD_SIZE = 8; // the kind bit and T's gamma code
uint64_t control_keep(const uint8_t* head, size_t head_size, uint64_t max_picture_bytes);
Error read_checked_expanded_length(const ByteBuffer& control, uint64_t max_picture_bytes, uint32_t& expanded_length);

// The two steps of decode_image_block, for a caller that lets the packed
// bytes go once they are inflated. The first inflates the streams into
// block.data and block.control and reads T (truncated, too_large, errors
// of picture_row_bytes, inflate_zlib and read_expanded_length); the second checks the runs and the
// rows (errors of check_zero_runs and check_rows_fit). Each leaves the
// block empty when it fails.
Error inflate_image_block(ByteSpan packed, const PictureGeometry& geometry, const BlockSizes& sizes,
                          uint64_t max_picture_bytes, CheckedBlock& block);
Error check_image_block(const PictureGeometry& geometry, uint64_t max_picture_bytes, CheckedBlock& block);

// Whether the rows of a block may give its memory back as they go. A
// consumed block's data stream and list of runs read as zeros where the
// cursors have passed, so that it gives its picture only once; the memory
// of a large picture's streams then shrinks while its rows arrive.
enum class BlockUse { kept, consumed };

// The planes of a checked block, produced into one small buffer per plane
// by the cursors at the planes' starts. Plane p gives group k the byte at
// p * q + k, also for the partial last group (k = q), whose bytes are the
// next ones of each cursor: G = (T + 3) / 4 bytes from each.
class RunPlanes final : public PlaneWindows {
public:
    // Plane bytes per window: the four windows take about the first-level
    // cache, and fewer windows mean fewer ends of windows, which the run
    // walk takes the careful way.
    static constexpr size_t window_groups = 8192;

    explicit RunPlanes(const CheckedBlock& block);
    RunPlanes(CheckedBlock& block, BlockUse use);
    // out_of_memory when the windows cannot be allocated.
    Error allocate();
    PlaneWindow window(size_t group) override;

private:
    // Of a consumed block, memory is given back once a cursor has passed
    // this many bytes of a stream since the last time: the rest stays
    // below 8 steps, in a few hundred calls to the system for the largest
    // pictures.
    static constexpr size_t release_step = size_t(64) << 10;
    void release_passed();

    size_t groups_;
    size_t capacity_;
    RunCursor cursors_[4];
    CheckedBlock* consumed_ = nullptr;
    // Of each cursor, the bytes of the data stream and of the list below
    // which nothing is needed any more, as far as given back.
    size_t data_released_[4] = {};
    size_t list_released_[4] = {};
    ByteBuffer buffer_;
    uint8_t* planes_[4] = {};
    PlaneWindow window_{{}, 0, 0};
};

// The picture of a checked block, bottom row first, then the bytes of T
// past the rows, produced a range at a time as RowSource describes.
class PictureRows final : public RowSource {
public:
    // The block must outlive the rows.
    PictureRows(const CheckedBlock& block, const PictureGeometry& geometry);
    PictureRows(CheckedBlock& block, const PictureGeometry& geometry, BlockUse use);
    PictureRows(const PictureRows&) = delete;
    PictureRows& operator=(const PictureRows&) = delete;

    // out_of_memory; nothing else may be called then.
    Error allocate() { return planes_.allocate(); }
    void next_rows(uint8_t* out, size_t stride, uint32_t count) override { unpacker_.next_rows(out, stride, count); }
    // With the previous row at above instead of at out - stride.
    void next_rows(uint8_t* out, size_t stride, uint32_t count, const uint8_t* above)
    {
        unpacker_.next_rows(out, stride, count, above);
    }
    void next_surplus(uint8_t* out, size_t count) override { unpacker_.next_surplus(out, count); }

private:
    RunPlanes planes_;
    PlaneUnpacker unpacker_;
};

} // namespace kit
