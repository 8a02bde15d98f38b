// An HG-3 or HG-2 container written anew with some items' contents
// replaced. Every byte that a replacement does not change is copied; what
// follows from a replaced content is recomputed:
//
//   HG-3  the tag's length word; a picture's four block sizes (the 8 bytes
//         before them are copied), an alpha map's packed and inflated
//         sizes; the frame's "stdinfo" width and height where the frame's
//         pictures change their size.
//   HG-2  the four block sizes at 32; width and height at 12 and 16.
//
// Words that the format leaves uninterpreted are copied, unless in the
// original one equals what a replacement changes; it is then recomputed in
// the same sense (derived_words.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"
#include "base/error.h"
#include "containers/catalogue.h"
#include "decode/image_block.h"

namespace kit {

// What takes the place of an item's content: a picture's block (the packed
// data stream, then the packed control stream, in bytes, with its four
// sizes), an alpha map's zlib stream with its inflated size, or an
// embedded file's or ZT entry's bytes (an entry's: its zlib stream, with
// its inflated size as declared_size).
struct NewContent {
    size_t item = 0; // the catalogue's index
    std::vector<uint8_t> bytes;
    BlockSizes sizes;
    uint32_t declared_size = 0;
};

// A frame whose pictures and alpha maps all come in a new size.
struct NewFrameSize {
    uint32_t frame_index = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The container of the catalogue, written with the contents replaced:
// too_large where it would pass 32 bits.
Error write_repacked_container(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                               const std::vector<NewFrameSize>& sizes, std::vector<uint8_t>& out);

// The same for a ZT archive: an entry's packed and unpacked sizes follow
// its new stream.
Error write_repacked_archive(ByteSpan original, const Catalogue& catalogue, const std::vector<NewContent>& contents,
                             std::vector<uint8_t>& out);

} // namespace kit
