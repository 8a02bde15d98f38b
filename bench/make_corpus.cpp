// Builds one item of the benchmark corpus: an HG-3 file made by the kit's
// test encoder from real pictures, and PNG files of the same pixels.
//
//   make_corpus [--fit WxH] [--opaque] OUT.hg3 PNG_PREFIX SOURCE.png...
//
// Every source becomes one frame of OUT.hg3 as a 32-bit picture. --fit
// scales it (box average) to cover WxH and crops the middle; --opaque sets
// every alpha byte to 255. The PNG copy of a single frame is PNG_PREFIX.png,
// those of several frames PNG_PREFIX-00.png, PNG_PREFIX-01.png ...; opaque
// pictures are stored as RGB, the others as RGBA.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/encoder.h"

namespace {

struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // top row first, B G R A
};

bool read_png(const char* path, Rgba& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_BGRA;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
}

// Box-average scaling to cover width by height, then the middle crop.
Rgba fit(const Rgba& source, uint32_t width, uint32_t height)
{
    const double scale = std::max(double(width) / source.width, double(height) / source.height);
    const double crop_x = (source.width * scale - width) / 2, crop_y = (source.height * scale - height) / 2;
    Rgba out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t y0 = uint32_t((y + crop_y) / scale);
        const uint32_t y1 = std::max(y0 + 1, std::min(source.height, uint32_t((y + 1 + crop_y) / scale)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t x0 = uint32_t((x + crop_x) / scale);
            const uint32_t x1 = std::max(x0 + 1, std::min(source.width, uint32_t((x + 1 + crop_x) / scale)));
            uint32_t sum[4] = {};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += source.pixels[(size_t(sy) * source.width + sx) * 4 + c];
            const uint32_t count = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out.pixels[(size_t(y) * width + x) * 4 + c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

bool write_png(const std::string& path, const Rgba& picture, bool opaque)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    std::vector<uint8_t> bgr;
    const void* pixels = picture.pixels.data();
    if (opaque) {
        image.format = PNG_FORMAT_BGR;
        bgr.resize(size_t(picture.width) * picture.height * 3);
        for (size_t i = 0, n = bgr.size() / 3; i < n; ++i)
            std::memcpy(&bgr[3 * i], &picture.pixels[4 * i], 3);
        pixels = bgr.data();
    } else {
        image.format = PNG_FORMAT_BGRA;
    }
    return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

// The encoder wants rows bottom row first.
testkit::Picture bottom_up(const Rgba& picture)
{
    testkit::Picture out{picture.width, picture.height, 4, testkit::Bytes(picture.pixels.size())};
    const size_t row = size_t(picture.width) * 4;
    for (uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(out.pixels.data() + (picture.height - 1 - y) * row, picture.pixels.data() + y * row, row);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t fit_width = 0, fit_height = 0;
    bool opaque = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--fit") == 0 && arg + 1 < argc) {
            if (std::sscanf(argv[++arg], "%ux%u", &fit_width, &fit_height) != 2)
                return 2;
        } else if (std::strcmp(argv[arg], "--opaque") == 0) {
            opaque = true;
        } else {
            break;
        }
    }
    if (argc - arg < 3) {
        std::fprintf(stderr, "usage: %s [--fit WxH] [--opaque] OUT.hg3 PNG_PREFIX SOURCE.png...\n", argv[0]);
        return 2;
    }
    const std::string out_path = argv[arg], png_prefix = argv[arg + 1];
    const int sources = argc - arg - 2;

    testkit::Hg3File file;
    for (int i = 0; i < sources; ++i) {
        const char* source = argv[arg + 2 + i];
        Rgba picture;
        if (!read_png(source, picture)) {
            std::fprintf(stderr, "cannot read %s\n", source);
            return 1;
        }
        if (fit_width)
            picture = fit(picture, fit_width, fit_height);
        if (opaque)
            for (size_t p = 3; p < picture.pixels.size(); p += 4)
                picture.pixels[p] = 255;
        char suffix[16] = "";
        if (sources > 1)
            std::snprintf(suffix, sizeof suffix, "-%02d", i);
        if (!write_png(png_prefix + suffix + ".png", picture, opaque)) {
            std::fprintf(stderr, "cannot write the PNG copy of %s\n", source);
            return 1;
        }
        file.frames.push_back(testkit::frame_for(bottom_up(picture)));
    }
    const testkit::Bytes bytes = testkit::build_hg3(file);
    FILE* out = std::fopen(out_path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
