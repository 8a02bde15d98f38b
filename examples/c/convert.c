/* Converts an HG-3 or HG-2 file with the rorerar library: every picture and
   alpha map becomes a netpbm file (PGM for grey, PPM for colour, PAM for
   colour with alpha), every embedded file of a known type is written as it
   is, beside the input as <input>.<frame>.<tag>.<extension>.

       convert [-1.03] <input.hg3>

   With -1.03 the pictures are placed on their canvas, as rorerar-1.03 does. */
#include <rorerar.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* pixels: the item's rows in the format that the file takes (grey as it is,
   RGB8 or RGBA8), top row first. */
static int write_netpbm(const char* path, const rorerar_item* item, const unsigned char* pixels)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    unsigned w = item->decoded_width, h = item->decoded_height, bpp = item->bytes_per_pixel;
    unsigned channels = bpp == 1 ? 1 : bpp == 4 ? 4 : 3;
    if (bpp == 4)
        fprintf(file, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
    else
        fprintf(file, "P%c\n%u %u\n255\n", bpp == 1 ? '5' : '6', w, h);
    size_t bytes = (size_t)w * h * channels;
    int written = fwrite(pixels, 1, bytes, file) == bytes;
    return fclose(file) == 0 && written;
}

/* The format of an item's netpbm file: grey stays one byte, colour becomes
   red, green, blue and alpha where the picture has it. */
static rorerar_pixel_format format_for(const rorerar_item* item)
{
    if (item->kind != RORERAR_PICTURE && item->kind != RORERAR_ALPHA_MAP)
        return RORERAR_FORMAT_NATIVE;
    if (item->bytes_per_pixel == 1)
        return RORERAR_FORMAT_NATIVE;
    return item->bytes_per_pixel == 4 ? RORERAR_FORMAT_RGBA8 : RORERAR_FORMAT_RGB8;
}

int main(int argc, char** argv)
{
    rorerar_options options;
    rorerar_default_options(&options);
    if (argc == 3 && strcmp(argv[1], "-1.03") == 0) {
        options.edition = RORERAR_EDITION_1_03;
        argv++, argc--;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: convert [-1.03] <input.hg3>\n");
        return 2;
    }
    const char* input = argv[1];
    rorerar_image* image;
    rorerar_result result = rorerar_open_file(input, &options, &image);
    if (result != RORERAR_OK) {
        fprintf(stderr, "%s: %s\n", input, rorerar_describe(result));
        return 1;
    }
    int status = 0;
    for (size_t i = 0; i < rorerar_item_count(image); i++) {
        rorerar_item item;
        result = rorerar_get_item(image, i, &item);
        if (result != RORERAR_OK) {
            fprintf(stderr, "%s: item %zu: %s\n", input, i, rorerar_describe(result));
            status = 1;
            continue;
        }
        const char* extension = item.kind == RORERAR_EMBEDDED_FILE ? item.extension
                                : item.bytes_per_pixel == 1      ? ".pgm"
                                : item.bytes_per_pixel == 4      ? ".pam"
                                                                 : ".ppm";
        if (item.kind == RORERAR_UNKNOWN)
            continue;
        const rorerar_pixel_format format = format_for(&item);
        uint64_t size = 0;
        unsigned char* bytes = NULL;
        result = rorerar_pixels_size(image, i, format, 0, 0, &size);
        if (result == RORERAR_OK && size >= SIZE_MAX)
            result = RORERAR_OUT_OF_MEMORY;
        if (result == RORERAR_OK) {
            bytes = malloc((size_t)size + 1);
            result = bytes ? rorerar_decode_pixels(image, i, format, 0, 0, bytes, (size_t)size)
                           : RORERAR_OUT_OF_MEMORY;
        }
        if (result != RORERAR_OK) {
            fprintf(stderr, "%s: %s: %s\n", input, item.where, rorerar_describe(result));
            status = 1;
            free(bytes);
            continue;
        }
        char path[4096];
        snprintf(path, sizeof path, "%s.%u.%u%s", input, item.frame_index, item.tag_index, extension);
        int written;
        if (item.kind == RORERAR_EMBEDDED_FILE) {
            FILE* file = fopen(path, "wb");
            written = file && fwrite(bytes, 1, item.decoded_size, file) == item.decoded_size;
            written = file && fclose(file) == 0 && written;
        } else {
            written = write_netpbm(path, &item, bytes);
        }
        if (!written) {
            fprintf(stderr, "could not write %s\n", path);
            status = 1;
        }
        free(bytes);
    }
    rorerar_close(image);
    return status;
}
