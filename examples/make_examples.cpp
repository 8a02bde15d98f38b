// Writes the sample inputs sample.hg3 and sample.zt into a directory, built
// by the kit's own test encoder from drawn pictures:
//
//   make_examples <output directory>
//
// The output depends only on this program and on zlib's compressor, so the
// committed samples can be regenerated and compared byte for byte.
#include <cstdio>
#include <exception>
#include <string>

#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Frame 0: a 32-bit picture with a transparent border at (8, 4) on a 48 by
// 32 canvas, its alpha channel again as an alpha map, and a PNG file.
// Frame 1: a 24-bit picture of odd width.
Bytes sample_hg3()
{
    const testkit::Picture sprite = testkit::draw_picture(32, 24, 4, 1);
    testkit::Frame frame_0 = testkit::frame_for(sprite, 8, 4, 48, 32);
    Bytes alpha; // top row first
    for (uint32_t y = sprite.height; y-- > 0;)
        for (uint32_t x = 0; x < sprite.width; ++x)
            alpha.push_back(sprite.pixels[(size_t(y) * sprite.width + x) * 4 + 3]);
    frame_0.tags.push_back(testkit::alpha_tag(alpha));
    // Embedded files are recognised by their content, whatever the tag says.
    frame_0.tags.push_back(testkit::blob_tag(testkit::sample_png()));

    const testkit::Frame frame_1 = testkit::frame_for(testkit::draw_picture(21, 12, 3, 2));
    return testkit::build_hg3({false, {frame_0, frame_1}});
}

Bytes sample_zt()
{
    return testkit::build_zt({
        testkit::zt_entry("readme.txt", text("Sample archive made by make_examples.\n")),
        testkit::zt_entry("title.png", testkit::sample_png()),
        testkit::zt_entry("docs\\credits.txt", text("Pictures drawn by the kit's test encoder.\n")),
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argc > 0 ? argv[0] : "make_examples");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        testkit::write_file(dir + "/sample.hg3", sample_hg3());
        testkit::write_file(dir + "/sample.zt", sample_zt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_examples: %s\n", e.what());
        return 1;
    }
    return 0;
}
