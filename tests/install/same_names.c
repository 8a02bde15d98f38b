/* A C program that defines, as globals of its own, names that the kit's
   code in librorerar.a holds: names.inc, which install_test.sh writes from
   nm, gives one NAME(symbol) line each. Linked statically, none of them may
   meet a symbol of the library, and the library must work beside them.

       same_names <input.hg3>

   decodes every picture and alpha map of the input in RGBA8 and checks
   that the program's globals kept their values. */
#include <rorerar.h>

#include <stdio.h>
#include <stdlib.h>

#define NAME(symbol) int symbol = 7;
#include "names.inc"
#undef NAME

static int names_kept(void)
{
    int kept = 1;
#define NAME(symbol) kept &= symbol == 7;
#include "names.inc"
#undef NAME
    return kept;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    rorerar_image* image;
    if (rorerar_open_file(argv[1], NULL, &image) != RORERAR_OK)
        return 1;
    int decoded = 0;
    for (size_t i = 0; i < rorerar_item_count(image); i++) {
        uint64_t size;
        if (rorerar_pixels_size(image, i, RORERAR_FORMAT_RGBA8, 0, 0, &size) != RORERAR_OK || size == 0)
            continue;
        void* pixels = malloc((size_t)size);
        if (pixels && rorerar_decode_pixels(image, i, RORERAR_FORMAT_RGBA8, 0, 0, pixels, (size_t)size) == RORERAR_OK)
            decoded++;
        free(pixels);
    }
    rorerar_close(image);
    if (decoded == 0 || !names_kept()) {
        fprintf(stderr, "same_names: %d items decoded, names %s\n", decoded, names_kept() ? "kept" : "changed");
        return 1;
    }
    return 0;
}
