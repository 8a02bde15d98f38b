// The PNG files of the converter read by Pillow, and by ImageMagick where it
// is installed, against the BMP files of the same input: every pixel, at
// every depth, in both editions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/input.h"
#include "converter/conversion.h"
#include "output/output_sink.h"
#include "tests/support/bmp_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/encoder.h"
#include "tests/support/memory_sink.h"

namespace {

using testkit::Bytes;
using testkit::Picture;

const char* const python = "/usr/bin/python3";
const char* const identify = "/usr/bin/identify";

// For every line "png bmp bytes_per_pixel mode [alpha]" prints "ok" or what
// differs. Pillow widens 5-bit channels as v * 255 / 31, the kit as
// (v << 3) | (v >> 2): 16-bit pictures are compared as 5-bit values. The
// BMP's fourth byte, which Pillow does not show, is compared with the
// file of alpha bytes.
const char* const compare_script = R"(import sys
from PIL import Image
for line in open(sys.argv[1]):
    png_path, bmp_path, depth, mode, *alpha = line.split()
    png, bmp = Image.open(png_path), Image.open(bmp_path)
    png.load(); bmp.load()
    if png.format != "PNG" or png.mode != mode or png.size != bmp.size:
        print("differs", png_path, png.format, png.mode, png.size, bmp.size)
        continue
    if mode == "L":
        same = png.tobytes() == bmp.convert("L").tobytes()
    elif depth == "2":
        ours = [v >> 3 for v in png.convert("RGB").tobytes()]
        theirs = [(v * 31 + 127) // 255 for v in bmp.convert("RGB").tobytes()]
        same = ours == theirs
    else:
        same = png.convert("RGB").tobytes() == bmp.convert("RGB").tobytes()
        if mode == "RGBA":
            same = same and png.getchannel("A").tobytes() == open(alpha[0], "rb").read()
    print("ok" if same else "differs " + png_path)
)";

class PngReadBack : public e2e::ScratchTest {
protected:
    void SetUp() override
    {
        e2e::ScratchTest::SetUp();
        if (run_here(python, {"-c", "import PIL"}).status != 0)
            GTEST_SKIP() << "Pillow is missing: install the Debian package python3-pil";
    }

    // Converts input.hg3 in the folder as BMP and as PNG files.
    void convert_both(const std::string& folder, kit::Edition edition)
    {
        std::filesystem::create_directories(path(folder));
        write(folder + "/pic.hg3", input_);
        for (const bool png : {false, true}) {
            int fd = -1;
            ASSERT_TRUE(kit::open_input(path(folder + "/pic.hg3"), fd).ok());
            kit::FdReader reader(fd);
            kit::FileSink sink(fd);
            testkit::RecordingReporter reporter;
            kit::ConvertOptions options;
            options.edition = edition;
            options.png = png;
            EXPECT_EQ(kit::convert_input(reader, path(folder + "/pic"), sink, reporter, options),
                      kit::ConvertResult::clean);
            ::close(fd);
        }
    }

    Bytes input_;
};

// Frames of each depth with alpha maps, on canvases larger than the
// pictures, and a 4-byte picture whose fourth bytes are all 0.
Bytes every_depth()
{
    testkit::Hg3File file;
    for (const uint32_t depth : {1u, 2u, 3u, 4u}) {
        const Picture picture = testkit::draw_picture(21 + depth, 12, depth, depth + 4);
        testkit::Frame frame = testkit::frame_for(picture, 3, 2, 30, 18);
        Bytes map(size_t(picture.width) * picture.height);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint8_t(i * 29 + depth);
        frame.tags.push_back(testkit::alpha_tag(map));
        file.frames.push_back(frame);
    }
    Picture no_alpha = testkit::draw_picture(16, 9, 4, 3);
    for (size_t i = 3; i < no_alpha.pixels.size(); i += 4)
        no_alpha.pixels[i] = 0;
    file.frames.push_back(testkit::frame_for(no_alpha, 1, 1, 20, 12));
    return testkit::build_hg3(file);
}

TEST_F(PngReadBack, PillowSeesTheBmpFilesPixelsAtEveryDepthInBothEditions)
{
    input_ = every_depth();
    convert_both("1.04", kit::Edition::v1_04);
    convert_both("1.03", kit::Edition::v1_03);

    std::string queries;
    std::vector<std::string> pngs;
    for (const std::string folder : {"1.04", "1.03"}) {
        for (const std::string& name : listing(folder)) {
            if (name.size() < 4 || name.substr(name.size() - 4) != ".bmp")
                continue;
            const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
            const testkit::BmpFile bmp = testkit::parse_bmp(read(stem + ".bmp"));
            const Picture& p = bmp.picture;
            std::string mode = p.bytes_per_pixel == 1 ? "L" : "RGB";
            Bytes alpha;
            if (p.bytes_per_pixel == 4) {
                for (uint32_t y = p.height; y-- > 0;)
                    for (uint32_t x = 0; x < p.width; ++x)
                        alpha.push_back(p.pixels[(size_t(y) * p.width + x) * 4 + 3]);
                if (std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 0; }))
                    mode = "RGBA";
            }
            queries += stem + ".png " + stem + ".bmp " + std::to_string(p.bytes_per_pixel) + " " + mode;
            if (mode == "RGBA") {
                write(stem + ".alpha", alpha);
                queries += " " + stem + ".alpha";
            }
            queries += "\n";
            pngs.push_back(stem + ".png");
        }
    }
    // Per edition: four pictures, four alpha maps, the picture without alpha.
    ASSERT_EQ(pngs.size(), 2u * 9);
    write("queries.txt", Bytes(queries.begin(), queries.end()));
    const std::string script = compare_script;
    write("compare.py", Bytes(script.begin(), script.end()));
    const e2e::Outcome compared = run_here(python, {"compare.py", "queries.txt"});
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(compared.out, [&] {
        std::string all;
        for (size_t i = 0; i < pngs.size(); ++i)
            all += "ok\n";
        return all;
    }()) << queries;

    if (::access(identify, X_OK) != 0)
        return;
    for (const std::string& png : pngs) {
        const e2e::Outcome checked = run_here(identify, {"-regard-warnings", png});
        EXPECT_EQ(checked.status, 0) << png << ": " << checked.err;
        EXPECT_EQ(checked.err, "") << png;
    }
}

} // namespace
