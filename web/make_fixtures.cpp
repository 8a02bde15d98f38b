// Writes the inputs of the browser tests into a folder:
//
//   make_web_fixtures <folder> [<folder of the large inputs>]
//
// made by the kit's test encoder: pictures of every depth, odd widths,
// placements inside, across and outside their canvas, alpha maps, embedded
// files, both forms of HG-2, and a ZT archive with an entry of every kind;
// the table of containers that every front end shows alike; and the
// hand-made inputs of tests/golden, written byte by byte. The large inputs,
// which the programs are not run on: pictures that declare more than a
// browser tab holds, ZT entries of 3 GiB and 2 GiB of zeros in 5 MB, and a ZT archive
// of 50,000 entries.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/golden/hand_made.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"
#include "tests/support/front_end_cases.h"

namespace {

using testkit::Bytes;

Bytes opaque_alpha_bytes(const testkit::Picture& picture)
{
    // Every fourth byte 0: a 4-byte picture without alpha, shown opaque.
    testkit::Picture flat = picture;
    for (size_t i = 3; i < flat.pixels.size(); i += 4)
        flat.pixels[i] = 0;
    testkit::Hg3File file;
    file.frames.push_back(testkit::frame_for(flat, 3, 2, flat.width + 6, flat.height + 4));
    return testkit::build_hg3(file);
}

Bytes alpha_map(uint32_t width, uint32_t height)
{
    Bytes map(size_t(width) * height);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint8_t(i * 37 + i / width);
    return map;
}

// A zlib stream of count zero bytes, made without holding them.
Bytes packed_zeros(uint64_t count)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    std::vector<uint8_t> room(1 << 16);
    for (uint64_t left = count;;) {
        const uint64_t n = std::min<uint64_t>(left, zeros.size());
        z.next_in = const_cast<uint8_t*>(zeros.data());
        z.avail_in = uInt(n);
        left -= n;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result;
        do {
            z.next_out = room.data();
            z.avail_out = uInt(room.size());
            result = deflate(&z, flush);
            out.insert(out.end(), room.data(), room.data() + (room.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

void write_large_inputs(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        testkit::write_file((folder / name).string(), bytes);
    };
    // A picture of 16384 x 16384 at 32 bits in 141 bytes: one
    // run of 1 GiB of zeros, which decodes.
    {
        testkit::Hg3File file;
        testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 4, 4, 7));
        frame.width = frame.height = 16384;
        testkit::Streams streams;
        streams.control = testkit::control_stream(0, {1u << 30, 1u << 30}).bytes();
        frame.tags = {testkit::picture_tag(testkit::pack_streams(streams))};
        file.frames.push_back(frame);
        write("huge_picture.hg3", testkit::build_hg3(file));
    }
    // 16 x 16 on a canvas of 20000 x 20000, which edition 1.03 fills.
    {
        const testkit::Picture picture = testkit::draw_picture(16, 16, 4, 8);
        testkit::Hg3File file;
        file.frames.push_back(testkit::frame_for(picture, 4, 4, 20000, 20000));
        write("huge_canvas.hg3", testkit::build_hg3(file));
    }
    // An alpha map of 32768 x 32768 whose stream inflates to all of it.
    {
        testkit::Hg3File file;
        testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 4, 4, 9));
        frame.width = frame.height = 32768;
        const Bytes packed = packed_zeros(uint64_t(32768) * 32768);
        testkit::Tag tag{"img_al", {}};
        testkit::put_le32(tag.content, uint32_t(packed.size()));
        testkit::put_le32(tag.content, uint32_t(32768) * 32768);
        tag.content.insert(tag.content.end(), packed.begin(), packed.end());
        frame.tags = {tag};
        file.frames.push_back(frame);
        write("huge_alpha_map.hg3", testkit::build_hg3(file));
    }
    // An alpha map of 8192 x 8192 within the limits, whose RGBA takes 256
    // MiB, and a small picture after it.
    {
        testkit::Hg3File file;
        testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 4, 4, 10));
        frame.width = frame.height = 8192;
        frame.tags = {testkit::alpha_tag(Bytes(size_t(8192) * 8192, 0))};
        file.frames.push_back(frame);
        file.frames.push_back(testkit::frame_for(testkit::draw_picture(8, 6, 4, 11)));
        write("large_alpha_map.hg3", testkit::build_hg3(file));
    }
    // Entries of 3 GiB and 2 GiB of zeros, and a small one after them,
    // which a ZIP file holds past 4 GiB.
    {
        testkit::ZtEntry large;
        large.name = "zeros.bin";
        large.packed = packed_zeros(uint64_t(3) << 30);
        large.unpacked_size = uint32_t(uint64_t(3) << 30);
        testkit::ZtEntry second;
        second.name = "more zeros.bin";
        second.packed = packed_zeros(uint64_t(2) << 30);
        second.unpacked_size = uint32_t(uint64_t(2) << 30);
        write("huge_entry.zt", testkit::build_zt({large, second, testkit::zt_entry("after.txt", testkit::text("after"))}));
    }
    // 50,000 entries.
    {
        std::vector<testkit::ZtEntry> entries;
        for (int i = 0; i < 50000; ++i)
            entries.push_back(testkit::zt_entry("line" + std::to_string(i) + ".txt", testkit::text(std::to_string(i))));
        write("many_entries.zt", testkit::build_zt(entries));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_web_fixtures <folder> [<folder of the large inputs>]\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const auto write = [&](const std::string& name, const Bytes& bytes) {
            testkit::write_file((folder / name).string(), bytes);
        };

        // The table that every front end shows alike.
        testkit::write_front_end_cases(folder);

        // Every depth, at odd widths, placed inside, across the edges of
        // and outside its canvas (edition 1.03 clips it).
        struct Placed {
            const char* name;
            uint32_t bytes_per_pixel;
            int32_t x, y;
            uint32_t canvas_width, canvas_height;
        };
        const Placed placed[] = {
            {"depth8", 1, 4, 3, 40, 30},    {"depth16", 2, 0, 0, 0, 0},       {"depth24", 3, 5, 1, 33, 20},
            {"depth32", 4, 2, 2, 40, 26},   {"across_left_top", 4, -7, -5, 30, 20},
            {"across_right_bottom", 3, 20, 12, 30, 20}, {"outside", 2, 50, 3, 30, 20},
        };
        uint32_t seed = 1;
        for (const Placed& p : placed) {
            const testkit::Picture picture = testkit::draw_picture(23 + seed, 16 + 4 * (seed % 3), p.bytes_per_pixel, seed);
            testkit::Hg3File file;
            file.frames.push_back(testkit::frame_for(picture, uint32_t(p.x), uint32_t(p.y), p.canvas_width,
                                                     p.canvas_height));
            write(std::string(p.name) + ".hg3", testkit::build_hg3(file));
            ++seed;
        }
        write("alpha_zero.hg3", opaque_alpha_bytes(testkit::draw_picture(19, 11, 4, 9)));

        // A frame of no pixels: its picture and alpha map are read and
        // checked, and their files hold no rows.
        {
            // T holds 4 bytes past the rows, as a sequence is never empty.
            const testkit::Picture empty = testkit::draw_picture(0, 6, 4, 41);
            testkit::Hg3File file;
            testkit::Frame frame;
            frame.width = 0;
            frame.height = 6;
            frame.offset_x = frame.offset_y = 2;
            frame.canvas_width = frame.canvas_height = 10;
            frame.tags.push_back(testkit::picture_tag(testkit::encode_picture(empty, {1, 2, 3, 4})));
            frame.tags.push_back(testkit::alpha_tag({}));
            file.frames.push_back(frame);
            write("no_pixels.hg3", testkit::build_hg3(file));
        }

        // Bytes after the end of both zlib streams, inside their packed
        // sizes, which inflation does not read; a cut stream, which fails.
        {
            const testkit::Picture picture = testkit::draw_picture(21, 8, 3, 31);
            testkit::EncodedBlock block = testkit::encode_picture(picture);
            for (const uint8_t junk : {0x00, 0x5A, 0xFF}) {
                block.packed_data.push_back(junk);
                block.packed_control.push_back(junk);
            }
            testkit::Hg3File file;
            testkit::Frame frame = testkit::frame_for(picture);
            frame.tags = {testkit::picture_tag(block)};
            testkit::EncodedBlock cut = testkit::encode_picture(picture);
            cut.packed_data.resize(cut.packed_data.size() / 2);
            frame.tags.push_back(testkit::picture_tag(cut, "img0001"));
            file.frames.push_back(frame);
            write("trailing_bytes.hg3", testkit::build_hg3(file));
        }

        // Frames with alpha maps, embedded files and several pictures; the
        // header asks for numbered names.
        {
            testkit::Hg3File file;
            file.numbered = true;
            const testkit::Picture a = testkit::draw_picture(31, 9, 4, 11);
            testkit::Frame first = testkit::frame_for(a, 6, 4, 48, 20);
            first.tags.push_back(testkit::alpha_tag(alpha_map(a.width, a.height)));
            first.tags.push_back(testkit::blob_tag(testkit::sample_png()));
            first.tags.push_back(testkit::blob_tag(testkit::sample_jpeg(), "img_jpg"));
            first.tags.push_back(testkit::blob_tag(testkit::text("not a known type"), "note"));
            file.frames.push_back(first);
            const testkit::Picture b = testkit::draw_picture(13, 20, 3, 12);
            testkit::Frame second = testkit::frame_for(b);
            second.tags.push_back(testkit::picture_tag(testkit::encode_picture(testkit::draw_picture(13, 20, 3, 13)),
                                                       "img0001"));
            file.frames.push_back(second);
            write("many_frames.hg3", testkit::build_hg3(file));
        }

        // HG-2, both header forms.
        {
            testkit::Hg2File long_form = testkit::hg2_for(testkit::draw_picture(27, 14, 4, 21));
            long_form.offset_x = 100;
            long_form.offset_y = 20;
            long_form.canvas_width = 140;
            long_form.canvas_height = 40;
            write("encoded_long_form.hg2", testkit::build_hg2(long_form));
            write("encoded_short_form.hg2", testkit::build_hg2(testkit::hg2_for(testkit::draw_picture(9, 30, 2, 22), true)));
        }

        // A ZT archive: entries with names that need care, one without data.
        {
            std::vector<testkit::ZtEntry> entries;
            entries.push_back(testkit::zt_entry("title.png", testkit::sample_png()));
            entries.push_back(testkit::zt_entry("voice/line 01.txt", testkit::text("first line\n")));
            entries.push_back(testkit::zt_entry("bgm\\loop.bin", testkit::pattern_bytes(70000, 3)));
            testkit::ZtEntry empty = testkit::zt_entry("empty.txt", {});
            empty.packed.clear();
            entries.push_back(empty);
            entries.push_back(testkit::zt_entry("last.txt", testkit::text("last")));
            write("entries.zt", testkit::build_zt(entries));
        }

        // Names that need care: Shift-JIS (one of whose characters ends in
        // the byte of a backslash), control characters in UTF-8 and
        // outside it, and a right-to-left override. The entries whose
        // streams are cut make the programs print their names.
        {
            std::vector<testkit::ZtEntry> entries;
            // "アーカイブ表.txt" in Shift-JIS.
            const std::string sjis = "\x83\x41\x81\x5B\x83\x4A\x83\x43\x83\x75\x95\x5C.txt";
            entries.push_back(testkit::zt_entry(sjis, testkit::text("shift-jis")));
            testkit::ZtEntry cut_sjis = testkit::zt_entry("\x83\x41\x83\x4A.txt", testkit::text("cut in Shift-JIS"));
            cut_sjis.packed.resize(cut_sjis.packed.size() - 6);
            entries.push_back(cut_sjis);
            testkit::ZtEntry controls = testkit::zt_entry("esc\x1B[31m\xC2\x83red.txt", testkit::text("controls"));
            controls.packed.resize(controls.packed.size() - 6);
            entries.push_back(controls);
            entries.push_back(testkit::zt_entry("abc\xE2\x80\xAEtxt.exe", testkit::text("turned around")));
            write("names.zt", testkit::build_zt(entries));
        }

        // A stream that inflates past its declared size and then fails
        // its checksum: its size is what the programs tell.
        {
            testkit::ZtEntry entry = testkit::zt_entry("long.txt", testkit::pattern_bytes(3000, 5));
            entry.unpacked_size = 1000;
            entry.packed[entry.packed.size() - 1] ^= 0x01;
            write("exceeds_then_checksum.zt", testkit::build_zt({entry}));
        }

        for (const golden::HandMadeInput& input : golden::hand_made_inputs()) {
            if (std::filesystem::exists(folder / input.name))
                throw std::runtime_error("two inputs are called " + input.name);
            write(input.name, input.bytes);
        }
        if (argc == 3)
            write_large_inputs(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_web_fixtures: %s\n", error.what());
        return 1;
    }
    return 0;
}
