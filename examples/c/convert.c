/* Converts an HG-3 or HG-2 file with the rorerar library: every picture and
   alpha map becomes a netpbm file (PGM for grey, PPM for colour, PAM for
   colour with alpha), every embedded file of a known type is written as it
   is, beside the input as <input>.<frame>.<tag>.<extension>.

       convert [-1.03] <input.hg3>

   With -1.03 the pictures are placed on their canvas, as rorerar-1.03 does. */
#include <rorerar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The container's pixels (blue, green, red, alpha; 16 bits as 5-5-5) as
   red, green, blue and alpha. */
static void to_rgb(const unsigned char* in, unsigned bytes_per_pixel, unsigned char* out)
{
    if (bytes_per_pixel == 2) {
        unsigned word = in[0] | in[1] << 8;
        unsigned channel[3] = {word >> 10 & 31, word >> 5 & 31, word & 31};
        for (int i = 0; i < 3; i++)
            out[i] = (unsigned char)(channel[i] << 3 | channel[i] >> 2);
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytes_per_pixel == 4)
        out[3] = in[3];
}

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
    for (size_t i = 0; i < (size_t)w * h; i++) {
        unsigned char out[4];
        if (bpp == 1)
            out[0] = pixels[i];
        else
            to_rgb(pixels + i * bpp, bpp, out);
        fwrite(out, 1, channels, file);
    }
    return fclose(file) == 0;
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
        rorerar_get_item(image, i, &item);
        const char* extension = item.kind == RORERAR_EMBEDDED_FILE ? item.extension
                                : item.bytes_per_pixel == 1      ? ".pgm"
                                : item.bytes_per_pixel == 4      ? ".pam"
                                                                 : ".ppm";
        if (item.kind == RORERAR_UNKNOWN)
            continue;
        unsigned char* bytes = item.status == RORERAR_OK ? malloc(item.decoded_size + 1) : NULL;
        result = item.status != RORERAR_OK ? item.status
                 : bytes                   ? rorerar_decode(image, i, bytes, item.decoded_size)
                                           : RORERAR_OUT_OF_MEMORY;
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
