// HG-2: one encoded picture behind an 88-byte header.
//
//   0 "HG-2"   8 header form: 32 marks the short form
//  12 width   16 height   20 bit depth (bits per pixel)
//  32 packed size of stream 1   36 its inflated size
//  40 packed size of stream 2   44 its inflated size
//  56 canvas width   60 canvas height   64 offset x   68 offset y
// Other bytes are not interpreted; numbers are little-endian 32-bit.
// The picture's two streams begin at offset 88, or at offset 80 in the
// short form, whose last header word is then the start of stream 1.
// Worked bytes: docs/formats.md, and both header forms in tests/golden/hand_made.cpp.
#pragma once

#include "containers/walk_item.h"

namespace kit {

// Reads the header from the input's start and hands the picture, "picture",
// to the visitor.
void walk_hg2(ByteReader& input, WalkVisitor& visitor);

} // namespace kit
