#include "tests/golden/hand_made.h"

#include <cctype>
#include <stdexcept>

namespace golden {

std::vector<Program> programs_for(const std::string& input_name)
{
    const bool archive = input_name.size() >= 3 && input_name.compare(input_name.size() - 3, 3, ".zt") == 0;
    if (archive)
        return {{"zadero", ZADERO_PATH}};
    return {{"rorerar", RORERAR_PATH}, {"rorerar-1.03", RORERAR_1_03_PATH}};
}

Bytes hex(const char* digits)
{
    Bytes bytes;
    for (const char* p = digits; *p;) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) || !std::isxdigit(static_cast<unsigned char>(p[1])))
            throw std::invalid_argument(std::string("not a pair of hexadecimal digits: ") + p);
        bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// 78 01: deflate with a 32 KiB window, no dictionary, check bits that make
// the pair a multiple of 31. 01: the last block, stored. LEN and its
// complement NLEN, little-endian; the bytes; their Adler-32, big-endian.
Bytes stored_zlib(const Bytes& bytes)
{
    const uint32_t length = uint32_t(bytes.size());
    if (length > 0xFFFF)
        throw std::invalid_argument("a stored block holds at most 65535 bytes");
    Bytes stream;
    stream.reserve(7 + bytes.size() + 4);
    for (const uint32_t byte : {0x78u, 0x01u, 0x01u, length, length >> 8, ~length, ~length >> 8})
        stream.push_back(uint8_t(byte));
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = b << 16 | a;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(uint8_t(adler >> shift));
    return stream;
}

namespace {

Bytes cat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The 24 zero bytes that end every BMP info header the kit writes:
// compression, image size, resolutions and colour counts.
Bytes info_tail() { return Bytes(24, 0); }

// The grey ramp of an 8-bit BMP: entry i is blue i, green i, red i, 0.
Bytes grey_palette()
{
    Bytes palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return palette;
}

// Two frames.
//
// Frame 0: a picture of 3 by 2 pixels at 8 bits, and its alpha map.
// Picture streams: data E4, control 98 0B, read from bit 0 of each byte:
//   98: 0 | 0 0 1 1 0 | 0 1     zero run first; T = gamma 00110 = 6;
//   0B: 1 | 1 | 0 1 0           runs: zero 3 (gamma 0 1 1 across the two
//                               bytes), copy 1 (gamma 1), zero 2 (010)
// Expanded: 00 00 00 E4 00 00. q = 6 / 4 = 1, so group 0 takes the plane
// bytes 00 00 00 E4 and the partial group 1 the bytes at 1, 2, 3 and 4,
// 00 00 E4 00. E4 is the bit pairs 11 10 01 00 from the top: as plane 3
// (the low pair of each byte) it gives 00 01 02 03, as plane 2 in group 1
// 00 04 (only bytes 4 and 5 exist). Zigzag: 00 FF 01 FE 00 02.
// Bottom row 00 FF 01 from the left: 00, FF + 00 = FF, 01 + FF = 00.
// Top row FE 00 02 plus the row below: FE FF 02.
// The BMP pads each 3-byte row with one zero: 00 FF 00 00 FE FF 02 00.
// The alpha map's rows, top first, are 10 20 30 and 40 50 60; its BMP
// holds them bottom first, padded: 40 50 60 00 10 20 30 00.
//
// Frame 1: a picture of 2 by 2 pixels at 16 bits, at offset x 1 and
// offset y -1 on a canvas of 2 by 2. Data 04 02 50 40 20 A6, control 11
// 4F 00: copy run first, T = 8, runs of 1 (copy), 1, 1, 1, 4 (copy):
// expanded 04 00 02 00 50 40 20 A6, planes 04 00, 02 00, 50 40, 20 A6,
// merged 20 40 06 04 02 01 02 06, zigzag 10 20 03 02 01 FF 01 03, bottom
// row 10 20 13 22, top row 11 1F 14 25.
// Edition 1.03 clips it: its top row lies above the canvas, its right
// column right of it; its bottom row's left pixel 10 20 is the canvas's
// top right pixel. Canvas rows from the bottom: 00 00 00 00, 00 00 10 20.
HandMadeInput frames_hg3()
{
    const Bytes file = cat({
        hex("48 47 2D 33"                     // 0: "HG-3"
            "0C 00 00 00 00 03 00 00"         // rest of the file header, not interpreted
            "A0 00 00 00"                     // frame 0's header: first word not interpreted,
            "00 00 00 00"                     // second word 0, the names of frame 0 are not numbered
            "73 74 64 69 6E 66 6F 00"         // 20: "stdinfo"
            "01 00 00 00 28 00 00 00"         // another tag follows; 40 bytes
            "03 00 00 00 02 00 00 00"         // 36: width 3, height 2,
            "08 00 00 00"                     // 8 bits per pixel,
            "00 00 00 00 00 00 00 00"         // offset x 0, offset y 0,
            "03 00 00 00 02 00 00 00"         // canvas 3 by 2,
            "EE EE EE EE EE EE EE EE EE EE EE EE" // not interpreted
            "69 6D 67 30 30 30 30 00"         // 76: "img0000", an encoded picture
            "01 00 00 00 31 00 00 00"         // another tag follows; 24 + 12 + 13 bytes
            "EE EE EE EE EE EE EE EE"         // 92: not interpreted
            "0C 00 00 00 01 00 00 00"         // stream 1: 12 bytes packed, 1 inflated
            "0D 00 00 00 02 00 00 00"),       // stream 2: 13 bytes packed, 2 inflated
        stored_zlib(hex("E4")),               // 116: data stream
        stored_zlib(hex("98 0B")),            // 128: control stream
        hex("69 6D 67 5F 61 6C 00 00"         // 141: "img_al", an alpha map
            "00 00 00 00 19 00 00 00"         // the frame's last tag; 8 + 17 bytes
            "11 00 00 00 06 00 00 00"),       // 157: 17 bytes packed, 6 inflated
        stored_zlib(hex("10 20 30 40 50 60")), // 165: the map, top row first
        hex("EE EE EE EE EE EE EE EE"         // 182: frame 1's header, skipped
            "73 74 64 69 6E 66 6F 00"         // 190: "stdinfo"
            "01 00 00 00 28 00 00 00"
            "02 00 00 00 02 00 00 00"         // 206: width 2, height 2,
            "10 00 00 00"                     // 16 bits per pixel,
            "01 00 00 00 FF FF FF FF"         // offset x 1, offset y -1,
            "02 00 00 00 02 00 00 00"         // canvas 2 by 2
            "EE EE EE EE EE EE EE EE EE EE EE EE"
            "69 6D 67 30 30 30 30 00"         // 246: "img0000"
            "00 00 00 00 37 00 00 00"         // the frame's last tag; 24 + 17 + 14 bytes
            "EE EE EE EE EE EE EE EE"         // 262
            "11 00 00 00 06 00 00 00"         // stream 1: 17 bytes packed, 6 inflated
            "0E 00 00 00 03 00 00 00"),       // stream 2: 14 bytes packed, 3 inflated
        stored_zlib(hex("04 02 50 40 20 A6")), // 286
        stored_zlib(hex("11 4F 00")),         // 303, ending at 317: the walk ends there
    });

    const Bytes eight_bit_header = hex("42 4D 3E 04 00 00 00 00 00 00 36 04 00 00" // 1086 bytes, pixels at 1078
                                       "28 00 00 00 03 00 00 00 02 00 00 00 01 00 08 00");
    const Bytes sixteen_bit_header = hex("42 4D 3E 00 00 00 00 00 00 00 36 00 00 00" // 62 bytes, pixels at 54
                                         "28 00 00 00 02 00 00 00 02 00 00 00 01 00 10 00");
    const Bytes picture_8 = cat({eight_bit_header, info_tail(), grey_palette(), hex("00 FF 00 00 FE FF 02 00")});
    const Bytes alpha_map = cat({eight_bit_header, info_tail(), grey_palette(), hex("40 50 60 00 10 20 30 00")});
    return {"frames.hg3",
            file,
            {{"rorerar",
              {{"frames.bmp", picture_8},
               {"frames+001.bmp", alpha_map},
               {"frames+001+000+x1y-1.bmp", cat({sixteen_bit_header, info_tail(), hex("10 20 13 22 11 1F 14 25")})}}},
             {"rorerar-1.03",
              {{"frames.bmp", picture_8},
               {"frames+001.bmp", alpha_map},
               {"frames+001+000.bmp", cat({sixteen_bit_header, info_tail(), hex("00 00 00 00 00 00 10 20")})}}}}};
}

// The long header form: a picture of 2 by 1 pixels at 32 bits, at offset
// x 1 and offset y 1 on a canvas of 4 by 3, its streams from offset 88.
// Data 14 22 01 40 30, control 11 97 01, read from bit 0 of each byte:
//   11: 1 | 0 0 0 1 0 0 0       copy run first; T = gamma 0001000 = 8
//   97: 1 | 1 | 1 | 0 1 0 | 0 1  runs: copy 1, zero 1, copy 1, zero 2,
//   01: 1                       copy 3 (gamma 011)
// Expanded: 14 00 22 00 00 01 40 30; planes (q = 2) 14 00, 22 00, 00 01,
// 40 30. Group 0 takes 14 22 00 40: 14 is the pairs 00 01 01 00 from the
// top and 22 is 00 10 00 10, so byte j gets plane 0's pair j in its top
// bits and plane 1's below them: 00|10 = 20, 01|00 = 40, 01|10 = 60, and
// plane 3's 40 puts 01 in the bottom of byte 3: 20 40 60 01. Group 1 takes
// 00 00 01 30: 01 gives byte 0 the pair 01 of plane 2, 30 (00 11 00 00)
// gives byte 2 the pair 11 of plane 3: 04 00 03 00. Zigzag: 10 20 30 FF
// 02 00 FE 00; the second pixel adds the first: 12 20 2E FF.
// Edition 1.03 puts the row on canvas row 3 - 1 - 1 = 1 from the bottom,
// from byte 4 on.
HandMadeInput long_hg2()
{
    const Bytes file = cat({
        hex("48 47 2D 32"                     // 0: "HG-2"
            "EE EE EE EE"                     // not interpreted
            "28 00 00 00"                     // 8: header form 40, not 32: the long form
            "02 00 00 00 01 00 00 00"         // 12: width 2, height 1,
            "20 00 00 00"                     // 32 bits per pixel
            "EE EE EE EE EE EE EE EE"
            "10 00 00 00 05 00 00 00"         // 32: stream 1, 16 bytes packed, 5 inflated
            "0E 00 00 00 03 00 00 00"         // 40: stream 2, 14 bytes packed, 3 inflated
            "EE EE EE EE EE EE EE EE"
            "04 00 00 00 03 00 00 00"         // 56: canvas 4 by 3
            "01 00 00 00 01 00 00 00"         // 64: offset x 1, offset y 1
            "EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE EE"),
        stored_zlib(hex("14 22 01 40 30")),   // 88
        stored_zlib(hex("11 97 01")),         // 104
    });
    const Bytes canvas_row = hex("00 00 00 00 10 20 30 FF 12 20 2E FF 00 00 00 00");
    return {"long.hg2",
            file,
            {{"rorerar",
              {{"long+x1y1.bmp", cat({hex("42 4D 3E 00 00 00 00 00 00 00 36 00 00 00"
                                          "28 00 00 00 02 00 00 00 01 00 00 00 01 00 20 00"),
                                      info_tail(), hex("10 20 30 FF 12 20 2E FF")})}}},
             {"rorerar-1.03",
              {{"long.bmp", cat({hex("42 4D 66 00 00 00 00 00 00 00 36 00 00 00" // 102 bytes
                                     "28 00 00 00 04 00 00 00 03 00 00 00 01 00 20 00"),
                                 info_tail(), Bytes(16, 0), canvas_row, Bytes(16, 0)})}}}}};
}

// The short header form: the word at offset 8 is 32, and stream 1 begins
// at offset 80, inside the 88 bytes that are read as the header. A picture
// of 1 by 2 pixels at 24 bits whose expanded sequence is 2 bytes longer
// than its rows. Data 14 60 62 4C, control 10 84 00:
//   10: 0 | 0 0 0 1 0 0 0       zero run first; T = 8
//   84: 0 0 1 0 0 | 0 0 1       zero run of 4 (gamma 00100), then
//   00: 0 0                     a copy run of 4
// Expanded: 00 00 00 00 14 60 62 4C; planes 00 00, 00 00, 14 60, 62 4C.
// Group 0 takes 00 00 14 62: 14 (00 01 01 00) as plane 2 puts 01 in bits
// 3-2 of bytes 1 and 2, 62 (01 10 00 10) as plane 3 puts 10, 00, 10, 01
// in bits 1-0 of bytes 0 to 3: 02 04 06 01. Group 1 takes 00 00 60 4C:
// 60 (01 10 00 00) gives bytes 2 and 3 the pairs 10 and 01 in bits 3-2,
// 4C (01 00 11 00) bytes 1 and 3 the pairs 11 and 01 in bits 1-0:
// 00 03 08 05. Zigzag: 01 02 03 FF 00 FE 04 FD. Bottom row (one pixel)
// 01 02 03; top row FF 00 FE plus it: 00 02 01; the surplus 04 FD stays.
// Edition 1.04 writes the padded rows, then the surplus unchanged; the
// canvas of 1.03 holds the rows only.
HandMadeInput short_hg2()
{
    const Bytes file = cat({
        hex("48 47 2D 32"                     // 0: "HG-2"
            "EE EE EE EE"
            "20 00 00 00"                     // 8: header form 32: the short form
            "01 00 00 00 02 00 00 00"         // 12: width 1, height 2,
            "18 00 00 00"                     // 24 bits per pixel
            "EE EE EE EE EE EE EE EE"
            "0F 00 00 00 04 00 00 00"         // 32: stream 1, 15 bytes packed, 4 inflated
            "0E 00 00 00 03 00 00 00"         // 40: stream 2, 14 bytes packed, 3 inflated
            "EE EE EE EE EE EE EE EE"
            "01 00 00 00 02 00 00 00"         // 56: canvas 1 by 2
            "00 00 00 00 00 00 00 00"         // 64: offsets 0 and 0
            "EE EE EE EE EE EE EE EE"),
        stored_zlib(hex("14 60 62 4C")),      // 80
        stored_zlib(hex("10 84 00")),         // 95
    });
    const Bytes info = hex("28 00 00 00 01 00 00 00 02 00 00 00 01 00 18 00");
    const Bytes rows = hex("01 02 03 00 00 02 01 00");
    return {"short.hg2",
            file,
            {{"rorerar",
              {{"short.bmp", cat({hex("42 4D 40 00 00 00 00 00 00 00 36 00 00 00"), // 64 bytes
                                  info, info_tail(), rows, hex("04 FD")})}}},
             {"rorerar-1.03",
              {{"short.bmp", cat({hex("42 4D 3E 00 00 00 00 00 00 00 36 00 00 00"), // 62 bytes
                                  info, info_tail(), rows})}}}}};
}

// A ZT entry header: 16 bytes not interpreted, the name in 260 bytes
// ended by NUL, packed_size, unpacked_size.
Bytes zt_header(const std::string& name, const Bytes& sizes)
{
    Bytes header;
    header.reserve(284);
    header.resize(16, 0x5A);
    header.insert(header.end(), name.begin(), name.end());
    header.resize(16 + 260, 0);
    header.insert(header.end(), sizes.begin(), sizes.end());
    return header;
}

// Three entries: the second has no data but keeps its index; the third's
// name holds a backslash, and it declares 5 bytes but inflates to 2, which
// are what is written. Five bytes after the last entry are too few for a
// header and end the archive.
HandMadeInput archive_zt()
{
    const Bytes file = cat({
        zt_header("note.txt", hex("0E 00 00 00 03 00 00 00")), // 14 bytes packed, 3 inflated
        stored_zlib(testkit::text("hi\n")),
        zt_header("nothing", hex("00 00 00 00 00 00 00 00")),
        zt_header("sub\\b.txt", hex("0D 00 00 00 05 00 00 00")),
        stored_zlib(testkit::text("ok")),
        hex("EE EE EE EE EE"),
    });
    return {"archive.zt",
            file,
            {{"zadero",
              {{"archive+000+note.txt", testkit::text("hi\n")}, {"archive+002+sub_b.txt", testkit::text("ok")}}}}};
}

} // namespace

std::vector<HandMadeInput> hand_made_inputs()
{
    return {frames_hg3(), long_hg2(), short_hg2(), archive_zt()};
}

} // namespace golden
