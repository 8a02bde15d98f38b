// HG-3: frames of tags, read strictly from the front.
//
//   leading block, 20 bytes: "HG-3", 8 bytes, then the first frame's 8-byte
//     header, whose second word (offset 16), when not 0, numbers every name
//   per frame: a 16-byte tag header named "stdinfo" with its 40-byte content,
//     then further tags; an 8-byte frame header precedes every later frame
//   tag header: 8-byte name padded with zeros, a word that is not 0 when
//     another tag of the frame follows, the content length
//   stdinfo: width, height, bit depth, offset x, offset y, canvas width,
//     canvas height, 12 bytes not interpreted
//   "img_a..."   alpha map: packed size, inflated size, zlib stream of one
//                byte per pixel, top row first
//   "img..." but not "img_jp..."   encoded picture: 8 bytes not interpreted,
//                the four block sizes, then both packed streams
//   anything else: content-length bytes, written when their type is known
// The walk ends where the 16 bytes expected at the start of a frame do not
// begin with "stdinfo"; a file that ends inside that name cuts the frame.
// Numbers are little-endian 32-bit.
// docs/formats.md walks through the bundled sample byte by byte.
#pragma once

#include "containers/walk_item.h"

namespace kit {

// Walks the HG-3 file from the input's start, handing every tag after a
// frame's "stdinfo" to the visitor.
void walk_hg3(ByteReader& input, WalkVisitor& visitor);

} // namespace kit
