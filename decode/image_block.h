// An encoded picture block: two zlib streams, back to back in the input.
// Stream 1 inflates to the data stream and stream 2 to the control stream
// of the zero-run expansion; the expanded sequence then becomes the
// picture's pixel rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/bmp_writer.h"
#include "common/byte_buffer.h"
#include "common/error.h"
#include "common/file_io.h"
#include "decode/planes.h"
#include "decode/zero_runs.h"

namespace kit {

struct BlockSizes {
    uint32_t packed_size_1 = 0; // bytes of stream 1 in the input
    uint32_t size_1 = 0;        // declared size of stream 1 inflated
    uint32_t packed_size_2 = 0;
    uint32_t size_2 = 0;
};

struct PictureGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_pixel = 0;
};

// Bytes of the rows of a picture, or an error when its depth is not 1 to 4
// bytes or its rows, padded in a BMP file, would not fit in 32 bits.
Error picture_row_bytes(const PictureGeometry& geometry, uint64_t& rows_bytes);

// Reads both packed streams from the reader's position and decodes them
// into the picture's rows, bottom row first: T bytes, T from the control
// stream. The reader then stands after stream 2, also when the picture
// fails; only a truncation leaves it elsewhere.
//   truncated          the input does not hold both streams
//   too_large          the rows or T pass max_picture_bytes
//   any error of picture_row_bytes, inflate_zlib, expand_zero_runs or
//   unpack_planes
Error decode_image_block(ByteReader& input, const PictureGeometry& geometry, const BlockSizes& sizes,
                         uint64_t max_picture_bytes, ByteBuffer& picture);

// The first part of decode_image_block: reads both packed streams and
// builds the expanded sequence of T bytes, in which the picture's rows are
// then known to fit. Reports every error that decode_image_block reports
// except the lack of memory for the picture, in the same order, and leaves
// the reader where decode_image_block leaves it.
Error expand_image_block(ByteReader& input, const PictureGeometry& geometry, const BlockSizes& sizes,
                         uint64_t max_picture_bytes, ByteBuffer& expanded);

// Writes the picture of an expanded sequence from expand_image_block as the
// file that write_bmp without flags makes of the decoded rows, which are
// reconstructed a range at a time on their way to the file (chunk_bytes as
// for write_bmp_rows). Errors of write_bmp_rows.
Status write_expanded_picture(OutputSink& sink, const std::string& path, ByteSpan expanded,
                              const PictureGeometry& geometry, size_t chunk_bytes = BMP_CHUNK_BYTES);

// The inflated streams of a picture block, with its runs and rows checked,
// from which the picture is produced without the expanded sequence ever
// being held whole.
struct CheckedBlock {
    ByteBuffer data;
    ByteBuffer control;
    uint32_t total = 0; // T
    // Cursors at the starts of the four planes.
    RunCursor quarters[4];
};

// The first part of decode_image_block without the expansion: reads both
// packed streams and checks the runs and that the picture's rows fit in T.
// Reports every error that expand_image_block reports, in the same order,
// but the lack of memory for T bytes, and leaves the reader where
// expand_image_block leaves it.
Error check_image_block(ByteReader& input, const PictureGeometry& geometry, const BlockSizes& sizes,
                        uint64_t max_picture_bytes, CheckedBlock& block);

// The rows of a block from check_image_block, bottom row first, produced a
// range at a time from a few KiB of each plane, so that neither the
// expanded sequence nor the picture is held whole. The block must outlive
// the producer.
class CheckedRows {
public:
    CheckedRows(const CheckedBlock& block, const PictureGeometry& geometry);
    ~CheckedRows();
    CheckedRows(const CheckedRows&) = delete;
    CheckedRows& operator=(const CheckedRows&) = delete;

    // out_of_memory when the planes' windows cannot be allocated; nothing
    // else may be called then.
    Error start();
    uint32_t rows_left() const { return unpacker_.rows_left(); }
    size_t row_bytes() const { return unpacker_.row_bytes(); }
    // As PlaneUnpacker::next_rows: row i at out + i * stride, and when the
    // range does not begin at the first row, out - stride holds the
    // previous range's last row as it was written.
    void next_rows(uint8_t* out, size_t stride, uint32_t count) { unpacker_.next_rows(out, stride, count); }
    void next_surplus(uint8_t* out, size_t count) { unpacker_.next_surplus(out, count); }

private:
    class Planes;
    std::unique_ptr<Planes> planes_;
    PlaneUnpacker unpacker_;
};

// Writes the picture of a block from check_image_block as the file that
// write_expanded_picture makes of its expanded sequence, the sequence
// being produced a few KiB of each plane at a time. Errors of
// write_bmp_rows.
Status write_checked_picture(OutputSink& sink, const std::string& path, const CheckedBlock& block,
                             const PictureGeometry& geometry, size_t chunk_bytes = BMP_CHUNK_BYTES);

} // namespace kit
