// Helpers of the repacking benchmark (bench/run.sh):
//
//   picture_streams CONTAINER...          "pictures N stream_bytes B": the
//                                         packed streams of every picture
//   picture_streams --names CONTAINER...  each picture's BMP name, as rorerar
//                                         writes it beside its container
//   picture_streams --edit FILE.png...    each PNG file with its first
//                                         sample changed, written in place
//                                         (by libpng), as an edit would
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/input.h"
#include "base/strings.h"
#include "containers/catalogue.h"

namespace {

bool edit_png(const char* path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return false;
    if (!pixels.empty())
        pixels[0] ^= 0x10;
    const bool written = png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--edit") {
        for (int i = 2; i < argc; ++i)
            if (!edit_png(argv[i])) {
                std::fprintf(stderr, "picture_streams: cannot edit %s\n", argv[i]);
                return 1;
            }
        return 0;
    }
    const bool names = mode == "--names";
    uint64_t pictures = 0;
    uint64_t bytes = 0;
    for (int i = names ? 2 : 1; i < argc; ++i) {
        std::vector<uint8_t> file;
        if (!kit::read_regular_file(argv[i], file).ok()) {
            std::fprintf(stderr, "picture_streams: cannot read %s\n", argv[i]);
            return 1;
        }
        const kit::Catalogue catalogue = kit::list_container_items({file.data(), file.size()}, {});
        for (const kit::CatalogueItem& item : catalogue.items) {
            if (item.kind != kit::CatalogueKind::picture)
                continue;
            ++pictures;
            bytes += uint64_t(item.walk.sizes.data_packed_size) + item.walk.sizes.control_packed_size;
            if (names)
                std::printf("%s%s.bmp\n", kit::path_stem(argv[i], false).c_str(), item.name_suffix.c_str());
        }
    }
    if (!names)
        std::printf("pictures %llu stream_bytes %llu\n", static_cast<unsigned long long>(pictures),
                    static_cast<unsigned long long>(bytes));
    return 0;
}
