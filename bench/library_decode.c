/* The native side of the web build's benchmark: decodes the first picture
 * of a container with the C library to RGBA8 (rorerar_decode_pixels), then
 * makes a picture whose fourth bytes are all 0 opaque, as rorerar.js gives
 * it for PNG output, repeats times, and prints each decode's milliseconds
 * on a line:
 *
 *   library_decode <input.hg3> <repeats>
 *
 * The file is read once; every decode starts from its packed streams, so
 * inflation is included, as in the browser. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "rorerar.h"

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* A picture whose fourth bytes are all 0 carries no alpha: opaque. */
static void opaque_without_alpha(uint8_t* p, size_t pixels)
{
    uint8_t any_alpha = 0;
    for (size_t i = 0; i < pixels; ++i)
        any_alpha |= p[4 * i + 3];
    if (!any_alpha)
        for (size_t i = 0; i < pixels; ++i)
            p[4 * i + 3] = 255;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: library_decode <input.hg3> <repeats>\n");
        return 2;
    }
    const int repeats = atoi(argv[2]);
    rorerar_image* image = NULL;
    if (rorerar_open_file(argv[1], NULL, &image) != RORERAR_OK) {
        fprintf(stderr, "library_decode: cannot open %s\n", argv[1]);
        return 1;
    }
    rorerar_item item;
    if (rorerar_get_item(image, 0, &item) != RORERAR_OK || item.kind != RORERAR_PICTURE || item.bytes_per_pixel != 4) {
        fprintf(stderr, "library_decode: %s does not begin with a 32-bit picture\n", argv[1]);
        return 1;
    }
    uint64_t size = 0;
    if (rorerar_pixels_size(image, 0, RORERAR_FORMAT_RGBA8, 0, 0, &size) != RORERAR_OK)
        return 1;
    uint8_t* pixels = malloc((size_t)size);
    if (!pixels)
        return 1;
    for (int r = 0; r < repeats; ++r) {
        const double start = now_ms();
        const rorerar_result result = rorerar_decode_pixels(image, 0, RORERAR_FORMAT_RGBA8, 0, 0, pixels, (size_t)size);
        if (result != RORERAR_OK) {
            fprintf(stderr, "library_decode: %s\n", rorerar_describe(result));
            return 1;
        }
        opaque_without_alpha(pixels, (size_t)item.decoded_width * item.decoded_height);
        printf("%.3f\n", now_ms() - start);
    }
    free(pixels);
    rorerar_close(image);
    return 0;
}
