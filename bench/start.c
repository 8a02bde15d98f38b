/* The yardstick of process start: a C program that links the same
 * inflation libraries as the kit's programs and does what they do on an
 * input with nothing to convert: it opens the file, reads its first bytes
 * and ends. The inflaters are referenced, so that the linker keeps them,
 * but only called for a file that would need them.
 *
 *   start FILE
 */
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#ifdef BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

int main(int argc, char** argv)
{
    unsigned char magic[4];
    int fd;
    ssize_t got;
    if (argc != 2)
        return 2;
    fd = open(argv[1], O_RDONLY);
    if (fd < 0)
        return 1;
    got = read(fd, magic, sizeof magic);
    close(fd);
    if (got == (ssize_t)sizeof magic && magic[0] == 0x78) {
#ifdef BENCH_LIBDEFLATE
        libdeflate_free_decompressor(libdeflate_alloc_decompressor());
#endif
        return zlibVersion()[0] == 0;
    }
    return 0;
}
