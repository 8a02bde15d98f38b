// The decoding of an item from its streams as the browser inflated them,
// over the decoder's stages after inflation (decode/image_block.h): the
// checks, limits and order of the programs, and pixels in RGBA, top row
// first, as PNG output takes them.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "containers/walk.h"
#include "containers/zt_walk.h"
#include "decode/image_block.h"

namespace kit {

// A packed stream in the file and what to make of it: keep is how many of
// its inflated bytes to hold (the rest is inflated, counted and dropped),
// unless keep_from_head: a control stream's keep follows from its first
// bytes (control_keep).
struct StreamRequest {
    uint64_t offset = 0;
    uint32_t packed_size = 0;
    uint32_t declared_size = 0;
    uint64_t keep = UINT64_MAX;
    bool keep_from_head = false;
};

// Stream 2 is inflated first: its T bounds what is kept of both.
StreamRequest control_stream(const WalkItem& item);
// Takes the inflated control stream and reads T from it.
Error take_control_stream(CheckedBlock& block, ByteBuffer control, uint64_t max_picture_bytes);
StreamRequest data_stream(const WalkItem& item, const CheckedBlock& block);

struct DecodedPixels {
    ByteBuffer rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Takes the inflated data stream, checks the runs and the rows, and
// produces the picture in RGBA, at its own size or placed on its canvas:
// the errors of check_image_block and canvas_size, or out_of_memory.
Error picture_pixels(CheckedBlock& block, ByteBuffer data, const WalkItem& item, bool on_canvas,
                     uint64_t max_picture_bytes, DecodedPixels& pixels);

StreamRequest alpha_map_stream(const WalkItem& item);
// alpha_map_too_short, out_of_memory.
Error alpha_map_pixels(const WalkItem& item, ByteBuffer map, DecodedPixels& pixels);

// What a ZT entry's inflation means: too_large when it passes
// max_entry_bytes, which is less than its declared size.
Error zt_entry_result(Error inflation, const ZtEntryHeader& header, uint64_t max_entry_bytes);

} // namespace kit
