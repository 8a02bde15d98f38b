// Baseline: converts PNG files to 32-bit BMP files with libpng, the way a
// careful converter would: libpng's own transformations give B G R A bytes
// (a filler of 255 where the PNG has no alpha), the rows are read straight
// into the BMP's bottom-up layout, and the file is written with one call.
//
//   png_to_bmp FILE.png...   writes FILE.bmp beside each
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void store_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool convert(const char* path)
{
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    uint8_t* bmp = nullptr;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        std::free(bmp);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);

    const size_t row_bytes = size_t(width) * 4;
    const size_t size = 54 + row_bytes * height;
    bmp = static_cast<uint8_t*>(std::malloc(size));
    if (!bmp)
        png_error(png, "out of memory");
    std::memset(bmp, 0, 54);
    bmp[0] = 'B';
    bmp[1] = 'M';
    store_le32(bmp + 2, uint32_t(size));
    store_le32(bmp + 10, 54);
    store_le32(bmp + 14, 40);
    store_le32(bmp + 18, width);
    store_le32(bmp + 22, height);
    bmp[26] = 1;
    bmp[28] = 32;
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = bmp + 54 + (height - 1 - y) * row_bytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);

    std::string out_path = path;
    out_path.replace(out_path.size() - 4, 4, ".bmp");
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written = fd >= 0 && ::write(fd, bmp, size) == ssize_t(size);
    if (fd >= 0)
        ::close(fd);
    std::free(bmp);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]);
        if (length < 4 || std::strcmp(argv[i] + length - 4, ".png") != 0 || !convert(argv[i])) {
            std::fprintf(stderr, "%s: not converted\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
