/*
rorerar.h: the decoder of the rorerar kit as a C library. It reads the
pictures, alpha maps and embedded files of HG-3 and HG-2 image containers and
the entries of ZT archives, the same way as the kit's programs rorerar,
rorerar-1.03 and zadero do, but into buffers of the caller instead of files.

Copyright (c) The rorerar kit authors. MIT license: see the file LICENSE.


-- Synopsis

    #include <rorerar.h>

    rorerar_image* image;
    rorerar_result result = rorerar_open_file("ev01.hg3", NULL, &image);
    if (result != RORERAR_OK) {
        fprintf(stderr, "ev01.hg3: %s\n", rorerar_describe(result));
        return 1;
    }
    for (size_t i = 0; i < rorerar_item_count(image); i++) {
        rorerar_item item;
        if (rorerar_get_item(image, i, &item) != RORERAR_OK || item.kind != RORERAR_PICTURE)
            continue;
        uint64_t size;
        result = rorerar_pixels_size(image, i, RORERAR_FORMAT_RGBA8, 0, 0, &size);
        void* pixels = result == RORERAR_OK ? malloc(size ? size : 1) : NULL;
        if (result == RORERAR_OK)
            result = pixels ? rorerar_decode_pixels(image, i, RORERAR_FORMAT_RGBA8, 0, 0, pixels, size)
                            : RORERAR_OUT_OF_MEMORY;
        if (result != RORERAR_OK)
            fprintf(stderr, "ev01.hg3: %s: %s\n", item.where, rorerar_describe(result));
        else
            ...  item.decoded_height rows of item.decoded_width * 4 bytes, red, green, blue, alpha
        free(pixels);
    }
    rorerar_close(image);

Build against the installed library with pkg-config (`pkg-config --cflags
--libs rorerar`; `--static` for librorerar.a) or with CMake:

    find_package(rorerar CONFIG REQUIRED)
    target_link_libraries(program PRIVATE rorerar::rorerar)   # or rorerar::rorerar_static


-- The containers

An HG-3 file holds frames; every frame has a size and a placement (offsets
from its canvas's left and top edges, and the canvas size) and a list of
tags: encoded pictures, alpha maps (one byte per pixel) and embedded files
(PNG, JPEG, Ogg and other files, kept as they are). An HG-2 file holds one
picture. Opening a container walks it once, from the front, and records
every tag as an item, in the order of the file; the items are then decoded
on demand, in any order and as often as wanted.

A picture's pixels are 1, 2, 3 or 4 bytes, in the container's own channel
order, which is that of a BMP file: 1 byte is grey; 2 bytes are a
little-endian 16-bit word with red in bits 10 to 14, green in bits 5 to 9
and blue in bits 0 to 4; 3 bytes are blue, green, red; 4 bytes are blue,
green, red, alpha. An alpha map is one byte per pixel, 0 for transparent.
rorerar_decode writes these bytes as they are, top row first, without
padding between the rows; rorerar_decode_pixels also gives them as RGB8 or
RGBA8, with a row stride of the caller's and the bottom row first if asked
(see Pixel formats).


-- Editions and the canvas

The kit's converter has two editions, and so does every handle (its options
say which; 1.04 unless told otherwise):

    RORERAR_EDITION_1_04  every picture at its own size (rorerar)
    RORERAR_EDITION_1_03  every picture placed on its frame's canvas, and
                          clipped to it (rorerar-1.03); embedded PSD and SWF
                          files are not recognised

The option place_on_canvas asks for the canvas by itself, in either
edition: the canvas is a picture of the frame's canvas size, black where
the picture does not cover it (a zero pixel of the container: transparent
for 4-byte pictures). Alpha maps keep their own size in both editions.


-- Ownership, threads and limits

A handle is opaque; it is made by an open call and freed by its close call.
Everything a handle hands out (the item's `where`, `extension` and
`name_suffix` strings, an entry's name) is owned by it and stays valid until it is closed. The
library keeps no global state: different handles can be used by different
threads at once, and the calls that take a const handle can also run at
once on the same handle. The library never prints and never exits. A
handle holds the container and its list of items; a call that decodes a
picture or alpha map holds, until it returns, the inflated streams of that
one item, never more than the item's limit allows, and writes its rows
straight into the caller's buffer; rorerar_archive_inflate inflates
straight into the caller's buffer and holds nothing else, and
rorerar_archive_inflated_size counts an entry's bytes without holding them,
so that a program's memory for an entry can follow what it inflates to
rather than what it declares.

The options set limits on what one item may take: max_picture_bytes for a
picture's rows (or its canvas) and an alpha map, and max_entry_bytes for an
inflated archive entry; and max_items on the number of items that opening a
container records. Their defaults are RORERAR_DEFAULT_MAX_BYTES (4294967295
bytes), the limit of the programs, which is also the format's: sizes are
32-bit; and RORERAR_DEFAULT_MAX_ITEMS, far above what any real file holds.


-- Versions and growth

RORERAR_VERSION_MAJOR, _MINOR and _PATCH are the version of this header,
RORERAR_VERSION_NUMBER all three in one number; rorerar_version_number()
gives that of the library that a program runs with. The library's SONAME
(librorerar.so.1) changes only when programs built against an earlier one
would break. The structures that the library and a program exchange can
grow at their end without that: rorerar_options carries its size (set by
rorerar_default_options, which every program calls first), and
rorerar_get_item and rorerar_archive_get_entry pass the size of the
program's structure to the library, which fills what the program knows of.
What a later version added is marked with it, such as "(0.7.0)": a program
that uses it needs a library of that version (rorerar_version_number()).


-- Results

Every call that can fail returns a rorerar_result. RORERAR_OK is 0; every
other code names what went wrong, and rorerar_describe turns it into the
phrase that the kit's programs print for it, such as "stream does not
inflate" (the library's own codes have phrases of their own). A program can
thus report a problem as rorerar does:

    fprintf(stderr, "%s: %s: %s\n", path, item.where, rorerar_describe(item.status));
*/
#ifndef RORERAR_H
#define RORERAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(RORERAR_SHARED)
#if defined(RORERAR_BUILDING)
#define RORERAR_API __declspec(dllexport)
#else
#define RORERAR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(RORERAR_BUILDING)
#define RORERAR_API __attribute__((visibility("default")))
#else
#define RORERAR_API
#endif

/* The version of this header; rorerar_version_number() gives the library's. */
#define RORERAR_VERSION_MAJOR 0
#define RORERAR_VERSION_MINOR 8
#define RORERAR_VERSION_PATCH 0
#define RORERAR_VERSION_NUMBER (RORERAR_VERSION_MAJOR * 10000 + RORERAR_VERSION_MINOR * 100 + RORERAR_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rorerar_result {
    RORERAR_OK = 0,

    /* The input, as the programs name its problems. */
    RORERAR_TRUNCATED = 1,                   /* the file ends before the data it announces */
    RORERAR_OUT_OF_MEMORY = 2,               /* not enough memory */
    RORERAR_TOO_LARGE = 3,                   /* picture exceeds the size limit */
    RORERAR_STREAM_DAMAGED = 4,              /* stream does not inflate */
    RORERAR_STREAM_EXCEEDS_DECLARED_SIZE = 5,
    RORERAR_CONTROL_STREAM_EXHAUSTED = 6,
    RORERAR_GAMMA_CODE_TOO_LONG = 7,
    RORERAR_RUN_PASSES_EXPANDED_LENGTH = 8,
    RORERAR_DATA_STREAM_EXHAUSTED = 9,
    RORERAR_EXPANDED_SHORTER_THAN_ROWS = 10,
    RORERAR_ALPHA_MAP_TOO_SHORT = 11,
    RORERAR_UNSUPPORTED_BIT_DEPTH = 12,      /* bit depth is not 8 to 39 bits (1 to 4 bytes per pixel) */
    RORERAR_PICTURE_SIZE_OVERFLOWS = 13,     /* picture size overflows 32 bits */
    RORERAR_NOT_A_CONTAINER = 14,            /* not an HG-3 or HG-2 file */
    RORERAR_ARCHIVE_TRUNCATED = 15,          /* the archive ends inside its compressed bytes */

    /* The limits of the library's options. */
    RORERAR_ENTRY_TOO_LARGE = 32,            /* entry exceeds the size limit (max_entry_bytes) */
    RORERAR_TOO_MANY_ITEMS = 33,             /* container holds more items than the limit (max_items) */

    /* The call. */
    RORERAR_INVALID_ARGUMENT = 64,           /* a null pointer, or an option or layout out of range */
    RORERAR_NO_SUCH_ITEM = 65,               /* an index past the last item or entry */
    RORERAR_BUFFER_TOO_SMALL = 66,           /* the buffer cannot take what the call writes */
    RORERAR_CANNOT_OPEN = 67,                /* the file cannot be opened (errno tells why) */
    RORERAR_CANNOT_READ = 68,                /* the file cannot be read (errno tells why) */
    RORERAR_NOT_REGULAR_FILE = 69,           /* (0.7.0) the path names a FIFO, a device, a folder */
    RORERAR_UNKNOWN_ERROR = 127,

    /* (0.8.0) Repacking, as the repacking programs name its problems. */
    RORERAR_EDIT_REFUSED = 128,              /* pixels or bytes that cannot take the item's place */
    RORERAR_EDITED_SIZE_DIFFERS = 129,       /* a new size that the frame's other pictures do not have */
    RORERAR_EDITED_OFF_CANVAS = 130,         /* a new size that reaches past the canvas */
    RORERAR_CONTAINER_DAMAGED = 131,         /* the original has a broken item: not repacked */
    RORERAR_CANNOT_WRITE = 132,              /* the file cannot be written (errno tells why) */
    RORERAR_CANNOT_REPLACE = 133,            /* the file written cannot take the place of the one under its name */

    /* Make every int a value of the type, so that any code may be passed. */
    RORERAR_RESULT_MIN_ = -0x7fffffff - 1,
    RORERAR_RESULT_MAX_ = 0x7fffffff
} rorerar_result;

/* The phrase for a result, such as "stream does not inflate": the one that
   the programs print for it. A static string; never NULL, also for codes
   that this version does not know ("unknown error"). */
RORERAR_API const char* rorerar_describe(rorerar_result result);

/* The version of the library, such as "0.7.0": the version of the kit's
   packages. A static string. */
RORERAR_API const char* rorerar_version(void);

/* The same as a number, in the form of RORERAR_VERSION_NUMBER (700 for
   0.7.0), for a program to compare with the header that it was built with. */
RORERAR_API uint32_t rorerar_version_number(void);


/* -- Options ------------------------------------------------------------- */

#define RORERAR_EDITION_1_04 104
#define RORERAR_EDITION_1_03 103
#define RORERAR_DEFAULT_MAX_BYTES 4294967295u
#define RORERAR_DEFAULT_MAX_ITEMS 65536u

typedef struct rorerar_options {
    /* sizeof(rorerar_options) of the program's header, set by
       rorerar_default_options. Fields past it take their defaults; a
       larger structure's fields that this library does not know must be 0. */
    uint32_t size;
    uint32_t edition;           /* RORERAR_EDITION_1_04 or RORERAR_EDITION_1_03 */
    /* Largest picture (or canvas) and alpha map, in bytes: 1 or more;
       values past RORERAR_DEFAULT_MAX_BYTES are the format's limit. */
    uint64_t max_picture_bytes;
    /* Largest inflated archive entry, in bytes: 1 or more, as above. */
    uint64_t max_entry_bytes;
    /* 1: pictures are decoded on their frame's canvas, as in edition 1.03
       (which always does); 0: at their own size. */
    uint32_t place_on_canvas;
    /* Most items that opening a container records: 1 or more. */
    uint32_t max_items;
} rorerar_options;

/* Fills options with the defaults: its size, edition 1.04, no canvas, both
   byte limits at RORERAR_DEFAULT_MAX_BYTES and max_items at
   RORERAR_DEFAULT_MAX_ITEMS. Every open call takes NULL for these. */
RORERAR_API void rorerar_default_options(rorerar_options* options);


/* -- Image containers (HG-3, HG-2) ------------------------------------ */

typedef struct rorerar_image rorerar_image;

typedef enum rorerar_kind {
    RORERAR_PICTURE = 1,       /* an encoded picture */
    RORERAR_ALPHA_MAP = 2,     /* an alpha map, one byte per pixel */
    RORERAR_EMBEDDED_FILE = 3, /* an embedded file of a known type; see extension */
    RORERAR_UNKNOWN = 4,       /* an embedded file of no known type (the programs skip it) */
    RORERAR_PROBLEM = 5,       /* a header that the walk could not read: the last item */
    RORERAR_KIND_MIN_ = -0x7fffffff - 1,
    RORERAR_KIND_MAX_ = 0x7fffffff
} rorerar_kind;

typedef struct rorerar_item {
    rorerar_kind kind;
    /* What the walk found wrong with the item (RORERAR_OK when nothing):
       a content that the file does not hold in full, a size beyond the
       limits, a bit depth that no picture has. Decoding reports the rest. */
    rorerar_result status;
    /* The item as the programs' messages name it: "frame 0, tag 2" in
       HG-3, "picture" in HG-2; for a RORERAR_PROBLEM also "leading block",
       "frame 1" or "header". */
    const char* where;
    uint32_t frame_index;      /* counted from 0 */
    uint32_t tag_index;        /* counted from 0 after the frame's "stdinfo" tag */
    /* As stored, such as "img0000" or "img_al"; "" in HG-2. Any bytes but
       NUL, not necessarily ASCII or UTF-8. */
    char tag_name[9];
    /* An embedded file's extension by its first bytes, with its dot (".png",
       ".jpg", ".ogg" ...); "" for every other kind. */
    const char* extension;
    /* What the programs add to the input's path without its extension to
       name the item's file, before the extension ".bmp" or the embedded
       file's: "", "+001", "+001+000", "+x12y34" (placement in edition 1.04
       only); "" for a RORERAR_PROBLEM. */
    const char* name_suffix;

    /* The frame's geometry: the picture's size and its place on the canvas.
       Pictures and alpha maps only; 0 for embedded files. */
    uint32_t width;
    uint32_t height;
    uint32_t bytes_per_pixel;  /* the stored bit depth / 8; an alpha map's is 1 */
    int32_t offset_x;          /* pixels from the canvas's left edge to the picture's */
    int32_t offset_y;          /* pixels from the canvas's top edge to the picture's */
    uint32_t canvas_width;
    uint32_t canvas_height;

    /* What rorerar_decode writes: decoded_height rows of decoded_width *
       bytes_per_pixel bytes (the canvas's size for pictures placed on their
       canvas), decoded_size bytes in all; for an embedded file its length,
       with decoded_width and decoded_height 0. All 0 when status is not OK. */
    uint32_t decoded_width;
    uint32_t decoded_height;
    uint64_t decoded_size;

    /* Where the item's content lies in the container, behind its header. */
    uint64_t content_offset;
    uint64_t content_size;
} rorerar_item;

/* Opens the container in the size bytes at data and walks it. The bytes are
   not copied: they must stay as they are until rorerar_close. options may be
   NULL for the defaults. On RORERAR_OK *image is a new handle; on any other
   result *image is NULL.
     RORERAR_NOT_A_CONTAINER  the bytes do not begin with "HG-3" or "HG-2"
     RORERAR_INVALID_ARGUMENT a null pointer (data may be NULL when size is 0),
                              or an option out of its range (an edition other
                              than 1.04 and 1.03, a limit of 0, a size below
                              that of the first rorerar_options of SONAME 1)
     RORERAR_OUT_OF_MEMORY
   A container whose first header is cut short opens, with one item of kind
   RORERAR_PROBLEM. One that holds more than max_items items opens with the
   first max_items of them and then a RORERAR_PROBLEM item of status
   RORERAR_TOO_MANY_ITEMS. */
RORERAR_API rorerar_result rorerar_open_memory(const void* data, size_t size, const rorerar_options* options,
                                               rorerar_image** image);

/* The same with the whole file at path, which the handle reads into memory
   of its own. Only a regular file is read: a FIFO (without waiting for a
   writer), a device or a folder is RORERAR_NOT_REGULAR_FILE, and nothing is
   read of it. Of a file whose first 4 bytes are not "HG-3" or "HG-2"
   nothing more is read: RORERAR_NOT_A_CONTAINER. Also RORERAR_CANNOT_OPEN
   and RORERAR_CANNOT_READ, with errno as the system left it. */
RORERAR_API rorerar_result rorerar_open_file(const char* path, const rorerar_options* options,
                                             rorerar_image** image);

/* Frees the handle and everything it handed out. NULL is allowed. */
RORERAR_API void rorerar_close(rorerar_image* image);

/* Whether the container is an HG-2 file (1) or an HG-3 file (0). */
RORERAR_API int rorerar_is_hg2(const rorerar_image* image);

/* The number of items, in the order of the file. */
RORERAR_API size_t rorerar_item_count(const rorerar_image* image);

/* Fills the item_size bytes at item with the item at index (from 0), as far
   as this library's rorerar_item reaches, and zeroes the rest; on any result
   but RORERAR_OK all item_size bytes are zero. rorerar_get_item passes
   sizeof(rorerar_item).
     RORERAR_NO_SUCH_ITEM
     RORERAR_INVALID_ARGUMENT  a null pointer, or item_size below the
                               rorerar_item of SONAME 1 */
RORERAR_API rorerar_result rorerar_get_item_sized(const rorerar_image* image, size_t index, rorerar_item* item,
                                                  size_t item_size);

static inline rorerar_result rorerar_get_item(const rorerar_image* image, size_t index, rorerar_item* item)
{
    return rorerar_get_item_sized(image, index, item, sizeof *item);
}

/* Decodes the item at index into buffer, which holds size bytes, at least
   the item's decoded_size: a picture's or alpha map's rows in the
   container's bytes, top row first and unpadded, an embedded file's bytes as
   they are. The same as rorerar_decode_pixels with RORERAR_FORMAT_NATIVE,
   stride 0 and no flags. */
RORERAR_API rorerar_result rorerar_decode(const rorerar_image* image, size_t index, void* buffer, size_t size);


/* -- Pixel formats ------------------------------------------------------- */

typedef enum rorerar_pixel_format {
    /* The container's own bytes: bytes_per_pixel bytes a pixel. */
    RORERAR_FORMAT_NATIVE = 0,
    /* Red, green, blue, a byte each. */
    RORERAR_FORMAT_RGB8 = 1,
    /* Red, green, blue, alpha, a byte each. */
    RORERAR_FORMAT_RGBA8 = 2,
    RORERAR_FORMAT_MIN_ = -0x7fffffff - 1,
    RORERAR_FORMAT_MAX_ = 0x7fffffff
} rorerar_pixel_format;

/* Rows bottom row first, as in a BMP file, instead of top row first. */
#define RORERAR_ROWS_BOTTOM_UP 1u
/* (0.7.0) RGBA8's alpha is the stored fourth byte of 4-byte pictures, also
   where the rule of transparency below makes it 255; no effect in the other
   formats. */
#define RORERAR_STORED_ALPHA 4u

/* How the formats are made of the container's pixels:
     1 byte (grey) and alpha maps: the byte in red, green and blue; alpha 255
     2 bytes (5-5-5): each 5-bit channel v widened to 8 bits by repeating its
                      top bits, (v << 3) | (v >> 2); alpha 255
     3 bytes: alpha 255
     4 bytes: in RGBA8 the stored fourth byte, by the rule of transparency;
              dropped in RGB8
   The rule of transparency, the kit's one (rorerar --png and the web viewer
   follow it too): a 4-byte picture's fourth bytes are its alpha, unless
   every one of them is 0. Taken as alpha, such a picture would show
   nothing: it is opaque, alpha 255 throughout. The picture is the rows that
   the call gives: the picture's own, or its canvas, where only the part of
   the picture on the canvas counts. The native format and
   RORERAR_STORED_ALPHA give the stored bytes as they are.
   A canvas's background is the format's form of a zero pixel: black, with
   alpha 255 but for 4-byte pictures that carry alpha, on which it is
   transparent.

   A layout is the format, a stride and the flags: rows of decoded_width
   pixels of the format (3 or 4 bytes each in RGB8 and RGBA8), one row
   beginning stride bytes after the one above it (below it with
   RORERAR_ROWS_BOTTOM_UP); stride 0 packs the rows without padding. Bytes
   between the rows are left alone. The buffer holds stride * (decoded_height
   - 1) + the last row's bytes; an empty picture needs none.
   Embedded files are bytes, not pixels: the layout does not apply to them,
   and they are copied as they are. */

/* Sets *size to the bytes that the item at index takes in the layout.
     RORERAR_INVALID_ARGUMENT  a null pointer, a format that is none of the
                               above, a nonzero stride below one row's
                               bytes, a flag that this version does not know
     the item's status when it is not RORERAR_OK, RORERAR_NO_SUCH_ITEM */
RORERAR_API rorerar_result rorerar_pixels_size(const rorerar_image* image, size_t index, rorerar_pixel_format format,
                                               size_t stride, uint32_t flags, uint64_t* size);

/* Decodes the item at index into buffer, which holds size bytes, in the
   layout. Bytes of the buffer that the layout does not cover are left alone.
   On any result but RORERAR_OK the buffer's content is undefined.
     the item's status when it is not RORERAR_OK, and for a RORERAR_PROBLEM
     RORERAR_BUFFER_TOO_SMALL  size is below what rorerar_pixels_size gives
     the problems of the picture's streams: RORERAR_STREAM_DAMAGED and the
     other codes of the input
     RORERAR_NO_SUCH_ITEM, RORERAR_INVALID_ARGUMENT (as for
     rorerar_pixels_size, or a NULL buffer with a size), RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_decode_pixels(const rorerar_image* image, size_t index, rorerar_pixel_format format,
                                                 size_t stride, uint32_t flags, void* buffer, size_t size);


/* -- ZT archives ----------------------------------------------------------- */

typedef struct rorerar_archive rorerar_archive;

typedef struct rorerar_entry {
    /* The entry's place in the archive, counted from 0, entries without
       data included: the number in zadero's output names. */
    uint32_t index;
    /* RORERAR_OK, or RORERAR_ARCHIVE_TRUNCATED for an entry whose packed
       bytes the archive does not hold in full: always the last entry. */
    rorerar_result status;
    /* The stored name up to its first NUL byte (at most 260 bytes), NUL
       terminated; it may hold any other byte, "/" and "\" included. */
    const char* name;
    uint32_t packed_size;      /* 0: an entry without data */
    /* As declared; the stream may inflate to less, never to more. A buffer
       of this many bytes always suffices for rorerar_archive_inflate;
       rorerar_archive_inflated_size tells what the stream inflates to. */
    uint32_t unpacked_size;
    uint64_t data_offset;      /* where the packed bytes begin in the archive */
} rorerar_entry;

/* Opens the archive in the size bytes at data and walks its entry headers.
   The bytes are not copied: they must stay as they are until
   rorerar_archive_close. Any bytes are an archive (the format has no
   magic); fewer than 284 bytes hold no entry.
     RORERAR_INVALID_ARGUMENT (as for rorerar_open_memory), RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_archive_open_memory(const void* data, size_t size,
                                                       const rorerar_options* options, rorerar_archive** archive);

/* The same with the whole file at path, which must be a regular file, as
   for rorerar_open_file (RORERAR_NOT_REGULAR_FILE). Also
   RORERAR_CANNOT_OPEN and RORERAR_CANNOT_READ. */
RORERAR_API rorerar_result rorerar_archive_open_file(const char* path, const rorerar_options* options,
                                                     rorerar_archive** archive);

/* Frees the handle and everything it handed out. NULL is allowed. */
RORERAR_API void rorerar_archive_close(rorerar_archive* archive);

RORERAR_API size_t rorerar_archive_entry_count(const rorerar_archive* archive);

/* Fills the entry_size bytes at entry with the entry at index, as
   rorerar_get_item_sized fills an item; rorerar_archive_get_entry passes
   sizeof(rorerar_entry).
     RORERAR_NO_SUCH_ITEM, RORERAR_INVALID_ARGUMENT */
RORERAR_API rorerar_result rorerar_archive_get_entry_sized(const rorerar_archive* archive, size_t index,
                                                           rorerar_entry* entry, size_t entry_size);

static inline rorerar_result rorerar_archive_get_entry(const rorerar_archive* archive, size_t index,
                                                       rorerar_entry* entry)
{
    return rorerar_archive_get_entry_sized(archive, index, entry, sizeof *entry);
}

/* Inflates the entry at index straight into buffer, which holds capacity
   bytes, and sets *inflated_size to the bytes that the entry inflates to:
   fewer than unpacked_size when the stream is shorter, 0 for an entry
   without data. A capacity of unpacked_size always suffices. With less,
   the entry still inflates when its stream fits; when it does not,
   RORERAR_BUFFER_TOO_SMALL is returned with *inflated_size set to the
   bytes that the stream inflates to, the size needed. A NULL buffer with
   capacity 0 asks for the declared size without inflating anything:
   RORERAR_BUFFER_TOO_SMALL with unpacked_size, or RORERAR_ENTRY_TOO_LARGE
   when unpacked_size is above max_entry_bytes (an entry without data, or
   declared empty, is inflated then, having nothing to hold: RORERAR_OK
   with 0). The declared size may be far more than the entry holds: a
   program that reserves memory for an entry asks
   rorerar_archive_inflated_size instead. On any result but RORERAR_OK the
   buffer's content is undefined.
     RORERAR_ARCHIVE_TRUNCATED, RORERAR_STREAM_DAMAGED,
     RORERAR_STREAM_EXCEEDS_DECLARED_SIZE, RORERAR_ENTRY_TOO_LARGE (the
     stream inflates to more than max_entry_bytes, which is below
     unpacked_size), RORERAR_BUFFER_TOO_SMALL,
     RORERAR_NO_SUCH_ITEM, RORERAR_INVALID_ARGUMENT, RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_archive_inflate(const rorerar_archive* archive, size_t index, void* buffer,
                                                   size_t capacity, size_t* inflated_size);

/* (0.7.0) Sets *inflated_size to the bytes that the entry at index really
   inflates to, never more than unpacked_size nor max_entry_bytes: the
   capacity that rorerar_archive_inflate needs, 0 for an entry without data.
   The entry is inflated to count them, and its bytes are dropped as they
   come: the call holds nothing but a small window, whatever the entry
   declares.
     the results of rorerar_archive_inflate but RORERAR_BUFFER_TOO_SMALL */
RORERAR_API rorerar_result rorerar_archive_inflated_size(const rorerar_archive* archive, size_t index,
                                                         size_t* inflated_size);


/* -- Repacking (0.8.0) ---------------------------------------------------- */

/* A repack handle edits the items of an open container or archive and gives
   the repacked container, as rorerar-pack and zadero-pack give it for the
   same edits: the same code, the same checks and refusals, the same bytes
   at the same level. An item that is not replaced, or is replaced by what
   it holds (the same pixels after the conversion, the same bytes), stays as
   stored, byte for byte; every other byte of the container is copied, and
   the lengths that follow from a replaced content are recomputed.

       rorerar_repack* repack;
       rorerar_result result = rorerar_repack_image(image, NULL, &repack);
       if (result == RORERAR_OK)
           result = rorerar_repack_replace_pixels(repack, 0, width, height, RORERAR_FORMAT_RGBA8, 0, 0,
                                                  pixels, size);
       if (result == RORERAR_OK)
           result = rorerar_repack_write_file(repack, "patch/ev01.hg3");
       if (result != RORERAR_OK)
           fprintf(stderr, "ev01.hg3: %s\n", repack ? rorerar_repack_message(repack) : rorerar_describe(result));
       rorerar_repack_close(repack);

   A replaced picture keeps its stored depth, and is encoded as the call
   comes: a repack handle holds no more than the one picture of the call
   besides what it encoded. Pixels given as RGB8 or RGBA8 are converted as
   the programs convert an edited PNG file:
     4 bytes  RGBA as it is; RGB8, or RGBA8 whose alpha is 255 everywhere,
              gives fourth bytes of 0 where the stored ones were all 0
              (the rule of transparency), else 255
     3 bytes  alpha must be 255 everywhere
     2 bytes  alpha must be 255 everywhere; each channel v becomes the
              nearest 5-bit value, round(v * 31 / 255), so that the
              library's own RGB8 gives the stored bits back; bit 15 is kept
              as stored where the picture keeps its size
     1 byte   alpha must be 255 everywhere, and red, green and blue equal;
              alpha maps too
   RORERAR_FORMAT_NATIVE takes the stored bytes as they are. The pixels are
   the picture's own rows, never its canvas, in any edition.

   A picture or alpha map may come in a new size: its frame's width and
   height follow, every picture and alpha map of the frame must then be
   replaced in that size, and it must fit its canvas at its placement,
   which stays as stored. Those checks need the whole, and are made when
   the container is written (rorerar_repack_size).

   A refusal of a replacement (RORERAR_EDIT_REFUSED, RORERAR_TOO_LARGE, a bad
   argument) leaves the handle as it was, but for a stored item that does
   not decode or an encoder that fails, whose result is final; an item is
   replaced at most once by a handle. The first rorerar_repack_size,
   rorerar_repack_write or rorerar_repack_write_file finishes the
   repacking: the container is written into the handle's memory, its
   refusals are final, and no more items can be replaced.
   rorerar_repack_message gives the last problem's message in full, as the
   programs print it. A handle borrows its image or archive, which must
   stay open until rorerar_repack_close; calls on one repack handle must
   not run at once. */

typedef struct rorerar_repack rorerar_repack;

typedef struct rorerar_repack_options {
    /* sizeof(rorerar_repack_options) of the program's header, set by
       rorerar_default_repack_options; as for rorerar_options. */
    uint32_t size;
    /* The compression level of what is encoded anew: 0 (stored) to 12, as
       rorerar-pack's --level; 6 by default. */
    uint32_t level;
    /* 1: every picture, alpha map and entry encoded anew, changed or not
       (rorerar-pack's --recompress); 0: only what was replaced. */
    uint32_t recompress;
} rorerar_repack_options;

/* Fills options with the defaults: its size, level 6, no recompressing. */
RORERAR_API void rorerar_default_repack_options(rorerar_repack_options* options);

/* Makes a repack handle over the container of image, with the limits of
   its options (max_picture_bytes) and the names of its edition. options
   may be NULL for the defaults. On RORERAR_OK *repack is a new handle; on
   any other result *repack is NULL.
     RORERAR_CONTAINER_DAMAGED  the container has an item whose status is
                                not RORERAR_OK (rorerar_get_item tells
                                which): nothing of it can be repacked
     RORERAR_INVALID_ARGUMENT   a null pointer, a level past 12, a
                                recompress other than 0 and 1
     RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_repack_image(const rorerar_image* image, const rorerar_repack_options* options,
                                                rorerar_repack** repack);

/* The same over a ZT archive, with its max_entry_bytes. */
RORERAR_API rorerar_result rorerar_repack_archive(const rorerar_archive* archive,
                                                  const rorerar_repack_options* options, rorerar_repack** repack);

/* Frees the handle and what it holds. NULL is allowed. */
RORERAR_API void rorerar_repack_close(rorerar_repack* repack);

/* Replaces the picture or alpha map at index by width * height pixels in
   the layout (format, stride and RORERAR_ROWS_BOTTOM_UP, as for
   rorerar_decode_pixels) in the size bytes at pixels; RORERAR_FORMAT_NATIVE
   is bytes_per_pixel bytes a pixel, 1 for alpha maps.
     RORERAR_EDIT_REFUSED      not a picture or alpha map, or pixels that
                               do not convert into the stored depth (the
                               message says which: "alpha that is not 255
                               everywhere for a 24-bit picture")
     RORERAR_TOO_LARGE         more bytes than max_picture_bytes
     RORERAR_BUFFER_TOO_SMALL  size is below what the layout takes
     RORERAR_INVALID_ARGUMENT  a null pointer (pixels may be NULL when size
                               is 0), a format, stride or flag as for
                               rorerar_pixels_size, an item replaced before,
                               a handle finished or over an archive
     RORERAR_NO_SUCH_ITEM, RORERAR_CONTAINER_DAMAGED (the stored picture
     does not decode), RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_repack_replace_pixels(rorerar_repack* repack, size_t index, uint32_t width,
                                                         uint32_t height, rorerar_pixel_format format,
                                                         size_t stride, uint32_t flags, const void* pixels,
                                                         size_t size);

/* Replaces the embedded file or the archive entry at index by the size
   bytes at data. An embedded file must keep its type, told by its first
   and last bytes (its extension); an entry without data cannot be
   replaced.
     RORERAR_EDIT_REFUSED      not an embedded file of a known type, nor an
                               entry with data; a file of another type; more
                               than 4 GiB
     RORERAR_INVALID_ARGUMENT, RORERAR_NO_SUCH_ITEM,
     RORERAR_CONTAINER_DAMAGED (the stored entry does not inflate),
     RORERAR_OUT_OF_MEMORY */
RORERAR_API rorerar_result rorerar_repack_replace_bytes(rorerar_repack* repack, size_t index, const void* data,
                                                        size_t size);

/* Finishes the repacking, if that is not done, and sets *size to the bytes
   of the repacked container; with nothing replaced, the original's.
     RORERAR_EDITED_SIZE_DIFFERS, RORERAR_EDITED_OFF_CANVAS  a new size
                               that the frame's other pictures do not have,
                               or that reaches past the canvas
     RORERAR_EDIT_REFUSED      a container that would pass 4 GiB
     RORERAR_CONTAINER_DAMAGED (with recompress, a stored item that does not
     decode), RORERAR_INVALID_ARGUMENT, RORERAR_OUT_OF_MEMORY
   A refusal is final: every later call gives it again. */
RORERAR_API rorerar_result rorerar_repack_size(rorerar_repack* repack, uint64_t* size);

/* Copies the repacked container into buffer, which holds size bytes, at
   least what rorerar_repack_size gives; finishes the repacking first if
   that is not done.
     RORERAR_BUFFER_TOO_SMALL, and the results of rorerar_repack_size */
RORERAR_API rorerar_result rorerar_repack_write(rorerar_repack* repack, void* buffer, size_t size);

/* Writes the repacked container as the file at path, as the programs write
   their outputs: into a new file in path's folder, put under the name once
   complete, so that a file or link under that name is replaced, never
   written through, and a failed call leaves no partial file. The file
   that image was opened from may be replaced: the handle holds what it
   needs in memory.
     RORERAR_CANNOT_OPEN, RORERAR_CANNOT_WRITE, RORERAR_CANNOT_REPLACE (with
     errno as the system left it), and the results of rorerar_repack_size */
RORERAR_API rorerar_result rorerar_repack_write_file(rorerar_repack* repack, const char* path);

/* The message of the handle's last problem, as the programs print it after
   the container's path: "frame 0, tag 0: edited file refused (alpha that is
   not 255 everywhere for a 24-bit picture); container not repacked",
   "Could not write patch/ev01.hg3 (No space left on device)"; "" when there
   was none. Owned by the handle, valid until its next call that fails.
   NULL for a NULL handle. */
RORERAR_API const char* rorerar_repack_message(const rorerar_repack* repack);

#ifdef __cplusplus
}
#endif

#endif /* RORERAR_H */
