// The decoding of an item from its streams as the browser inflated them:
// the same checks, limits and order as the programs' decoding, which
// inflates on its own (decode_image_block, read_alpha_map,
// inflate_zt_entry), and pixels in RGBA, top row first, as PNG output
// takes them.
#pragma once

#include <cstdint>

#include "common/byte_buffer.h"
#include "common/error.h"
#include "converter/walk.h"
#include "extractor/zt_walk.h"

namespace kit {

// A packed stream in the file and what to make of it: keep is how many of
// its inflated bytes to hold (the rest is inflated, counted and dropped);
// 0 for a control stream, whose keep follows from its first bytes.
struct StreamRequest {
    uint64_t offset = 0;
    uint32_t packed_size = 0;
    uint32_t declared_size = 0;
    uint64_t keep = UINT64_MAX;
};

// The checks of a picture or an alpha map that come before its streams are
// inflated: its depth, the size of its rows and the limit on them.
Error check_before_inflation(const WalkItem& item, uint64_t max_picture_bytes);

// The inflated streams of a picture, as they arrive.
struct PictureStreams {
    ByteBuffer control;
    ByteBuffer data;
    uint32_t expanded_length = 0; // T, from the control stream's head
};

// Stream 2 is inflated first: its T bounds what is kept of both.
StreamRequest control_stream(const WalkItem& item);
// How much of a control stream to keep, from its first bytes (up to 8;
// fewer when the stream holds fewer or fails before): what the runs can
// read for the T that they announce.
uint64_t control_keep(const uint8_t* head, uint32_t head_size, uint64_t max_picture_bytes);
// Reads T from the control stream: its errors, or too_large.
Error take_control_stream(PictureStreams& streams, ByteBuffer control, uint64_t max_picture_bytes);
StreamRequest data_stream(const WalkItem& item, const PictureStreams& streams);
void take_data_stream(PictureStreams& streams, ByteBuffer data);

struct DecodedPixels {
    ByteBuffer rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Checks the runs and the rows and produces the picture in RGBA, at its own
// size or placed on its canvas: the errors of check_zero_runs,
// check_rows_fit and canvas_size, or out_of_memory.
Error picture_pixels(const PictureStreams& streams, const WalkItem& item, bool on_canvas, uint64_t max_picture_bytes,
                     DecodedPixels& pixels);

StreamRequest alpha_map_stream(const WalkItem& item);
// alpha_map_too_short, out_of_memory.
Error alpha_map_pixels(const WalkItem& item, ByteBuffer map, DecodedPixels& pixels);

// What a ZT entry's inflation means: too_large when it passes
// max_entry_bytes, which is less than its declared size.
Error zt_entry_result(Error inflation, const ZtEntryHeader& header, uint64_t max_entry_bytes);

} // namespace kit
