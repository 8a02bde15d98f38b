/* Baseline of the PNG files: libpng writes the pixels of BMP files as PNG
 * files at its default compression level and filter choice, the way
 * `rorerar --png` converts them (8-bit grey; 5-5-5 widened to RGB as
 * (v << 3) | (v >> 2); RGB; RGBA, or RGB where every alpha byte is 0).
 * The encoding alone is timed, in CPU time of the process, from the rows
 * in memory to the whole file in memory; reading and converting the BMP
 * files is not.
 *
 *   libpng_encode [--write] [--check] FILE.bmp...
 *
 * Prints "files N bytes B encode_seconds S"; --write also writes each PNG
 * file as FILE.libpng.png; --check reads FILE.png, the kit's, with libpng
 * and fails unless it holds the same pixels in the same colour type. */
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct memory {
    unsigned char* data;
    size_t size, capacity;
};

static void put(png_structp png, png_bytep data, size_t length)
{
    struct memory* m = png_get_io_ptr(png);
    if (m->size + length > m->capacity) {
        size_t capacity = m->capacity ? m->capacity : 65536;
        while (capacity < m->size + length)
            capacity *= 2;
        unsigned char* grown = realloc(m->data, capacity);
        if (!grown)
            png_error(png, "out of memory");
        m->data = grown;
        m->capacity = capacity;
    }
    memcpy(m->data + m->size, data, length);
    m->size += length;
}

static void flush(png_structp png)
{
    (void)png;
}

static uint32_t le32(const unsigned char* p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static double cpu_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static unsigned char* read_file(const char* path, size_t* size)
{
    FILE* in = fopen(path, "rb");
    if (!in)
        return NULL;
    fseek(in, 0, SEEK_END);
    *size = (size_t)ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* data = malloc(*size ? *size : 1);
    if (data && fread(data, 1, *size, in) != *size) {
        free(data);
        data = NULL;
    }
    fclose(in);
    return data;
}

/* The rows of a BMP file, top row first, in the PNG's channel order. */
static unsigned char* pixels_of(const unsigned char* bmp, size_t size, uint32_t* width, uint32_t* height,
                                int* colour, int* channels)
{
    if (size < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return NULL;
    const uint32_t offset = le32(bmp + 10), w = le32(bmp + 18), h = le32(bmp + 22);
    const uint32_t depth = (bmp[28] | bmp[29] << 8) / 8;
    if (depth < 1 || depth > 4 || w == 0 || h == 0)
        return NULL;
    const size_t stride = ((size_t)w * depth + 3) & ~(size_t)3;
    if (offset > size || (size - offset) / stride < h)
        return NULL;
    int alpha = 0;
    if (depth == 4)
        for (size_t y = 0; y < h && !alpha; ++y)
            for (size_t x = 0; x < w; ++x)
                alpha |= bmp[offset + y * stride + 4 * x + 3];
    *channels = depth == 1 ? 1 : depth == 4 && alpha ? 4 : 3;
    *colour = *channels == 1 ? PNG_COLOR_TYPE_GRAY : *channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    unsigned char* out = malloc((size_t)w * h * *channels);
    if (!out)
        return NULL;
    for (size_t y = 0; y < h; ++y) {
        const unsigned char* from = bmp + offset + (h - 1 - y) * stride;
        unsigned char* to = out + y * w * *channels;
        for (size_t x = 0; x < w; ++x, to += *channels) {
            const unsigned char* p = from + x * depth;
            if (depth == 1) {
                to[0] = p[0];
            } else if (depth == 2) {
                const uint32_t word = p[0] | (uint32_t)p[1] << 8;
                const uint32_t r = word >> 10 & 31, g = word >> 5 & 31, b = word & 31;
                to[0] = (unsigned char)(r << 3 | r >> 2);
                to[1] = (unsigned char)(g << 3 | g >> 2);
                to[2] = (unsigned char)(b << 3 | b >> 2);
            } else {
                to[0] = p[2];
                to[1] = p[1];
                to[2] = p[0];
                if (*channels == 4)
                    to[3] = p[3];
            }
        }
    }
    *width = w;
    *height = h;
    return out;
}

/* Encodes with libpng's defaults; returns the seconds of CPU time taken,
 * negative on failure. */
static double encode(const unsigned char* pixels, uint32_t width, uint32_t height, int colour, int channels,
                     struct memory* file)
{
    png_bytep* rows = malloc(sizeof *rows * height);
    if (!rows)
        return -1;
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = (png_bytep)pixels + (size_t)y * width * channels;
    const double start = cpu_seconds();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(rows);
        return -1;
    }
    png_set_write_fn(png, file, put, flush);
    png_set_IHDR(png, info, width, height, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const double seconds = cpu_seconds() - start;
    free(rows);
    return seconds;
}

/* Whether the PNG file at path holds exactly these pixels. */
static int same_png(const char* path, const unsigned char* pixels, uint32_t width, uint32_t height, int channels)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return 0;
    const png_uint_32 format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    int same = image.format == format && image.width == width && image.height == height;
    unsigned char* read = same ? malloc(PNG_IMAGE_SIZE(image)) : NULL;
    same = read && png_image_finish_read(&image, NULL, read, 0, NULL) &&
           memcmp(read, pixels, (size_t)width * height * channels) == 0;
    png_image_free(&image);
    free(read);
    return same;
}

int main(int argc, char** argv)
{
    int write = 0, check = 0, files = 0, status = 0;
    size_t bytes = 0;
    double seconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--write") == 0 || strcmp(argv[i], "--check") == 0) {
            *(argv[i][2] == 'w' ? &write : &check) = 1;
            continue;
        }
        size_t size = 0;
        unsigned char* bmp = read_file(argv[i], &size);
        uint32_t width = 0, height = 0;
        int colour = 0, channels = 0;
        unsigned char* pixels = bmp ? pixels_of(bmp, size, &width, &height, &colour, &channels) : NULL;
        free(bmp);
        struct memory file = {NULL, 0, 0};
        const double taken = pixels ? encode(pixels, width, height, colour, channels, &file) : -1;
        const size_t length = strlen(argv[i]);
        if (check && pixels) {
            char* ours = malloc(length + 1);
            memcpy(ours, argv[i], length + 1);
            if (length > 4)
                strcpy(ours + length - 4, ".png");
            if (!same_png(ours, pixels, width, height, channels)) {
                fprintf(stderr, "%s: not the pixels of %s\n", ours, argv[i]);
                status = 1;
            }
            free(ours);
        }
        free(pixels);
        if (taken < 0) {
            fprintf(stderr, "%s: not encoded\n", argv[i]);
            status = 1;
            free(file.data);
            continue;
        }
        ++files;
        bytes += file.size;
        seconds += taken;
        if (write) {
            char* out = malloc(length + 16);
            memcpy(out, argv[i], length > 4 ? length - 4 : length);
            strcpy(out + (length > 4 ? length - 4 : length), ".libpng.png");
            FILE* f = fopen(out, "wb");
            if (!f || fwrite(file.data, 1, file.size, f) != file.size)
                status = 1;
            if (f)
                fclose(f);
            free(out);
        }
        free(file.data);
    }
    printf("files %d bytes %zu encode_seconds %.6f\n", files, bytes, seconds);
    return status;
}
