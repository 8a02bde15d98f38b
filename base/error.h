// What can go wrong with one item of an input, with an output or with the
// input itself, as one value that the program edge turns into a message and
// the library into its result code.
#pragma once

namespace kit {

// Every error, one row each; the enum, describe, ends_walk and the file
// failures' messages below, and the library's result codes and phrases
// (library/rorerar.cpp), are all made from it.
//
//   X(error, result, walk, verb, phrase, library_phrase)
//
//   error           the name of the Error
//   result          the library's rorerar_result without its RORERAR_ prefix
//                   (library/include/rorerar.h fixes the values); UNKNOWN_ERROR
//                   for the errors that the library never gives
//   walk            ends: the sizes of the input can no longer be trusted, or
//                   the outputs cannot be written, so a walk stops; goes_on
//   verb            for a failure of a file, printed as "Could not <verb>
//                   <path> (<reason>)" instead of as a reason of an item, its
//                   verb; nullptr for a problem of an item
//   phrase          the programs' lower-case phrase; nullptr for the results
//                   of calls to the library, which the programs never meet
//   library_phrase  rorerar_describe's phrase where it differs, else nullptr
//
// Decoding returns bare errors; only the failures of files carry a reason of
// the system (Status): opening and writing return it, and a failed read is
// told by the walk with the reader's errno.
#define KIT_ERRORS(X)                                                                                                 \
    X(none, OK, goes_on, nullptr, "no error", nullptr)                                                                \
    /* The input ends before a header, stream or content it announces. */                                            \
    X(truncated, TRUNCATED, ends, nullptr, "the file ends before the data it announces", nullptr)                     \
    /* A ZT archive ends inside the packed bytes of an entry. */                                                      \
    X(archive_truncated, ARCHIVE_TRUNCATED, ends, nullptr, "the archive ends inside its compressed bytes", nullptr)    \
    X(out_of_memory, OUT_OF_MEMORY, goes_on, nullptr, "not enough memory", nullptr)                                   \
    /* Limits that keep one picture within what the caller allows. */                                                 \
    X(too_large, TOO_LARGE, goes_on, nullptr, "picture exceeds the size limit", nullptr)                              \
    /* zlib streams. */                                                                                               \
    X(stream_damaged, STREAM_DAMAGED, goes_on, nullptr, "stream does not inflate", nullptr)                           \
    X(stream_exceeds_declared_size, STREAM_EXCEEDS_DECLARED_SIZE, goes_on, nullptr,                                   \
      "stream inflates to more than its declared size", nullptr)                                                      \
    /* Control stream of an encoded picture. */                                                                       \
    X(control_stream_exhausted, CONTROL_STREAM_EXHAUSTED, goes_on, nullptr, "control stream runs out of bits",        \
      nullptr)                                                                                                        \
    X(gamma_code_too_long, GAMMA_CODE_TOO_LONG, goes_on, nullptr, "gamma code has 32 or more zero bits", nullptr)     \
    X(run_passes_expanded_length, RUN_PASSES_EXPANDED_LENGTH, goes_on, nullptr, "a run passes the expanded length",   \
      nullptr)                                                                                                        \
    X(data_stream_exhausted, DATA_STREAM_EXHAUSTED, goes_on, nullptr,                                                 \
      "copy runs need more bytes than the data stream holds", nullptr)                                                \
    /* Picture geometry. */                                                                                           \
    X(expanded_shorter_than_rows, EXPANDED_SHORTER_THAN_ROWS, goes_on, nullptr,                                       \
      "expanded sequence is shorter than the picture's rows", nullptr)                                                \
    X(alpha_map_too_short, ALPHA_MAP_TOO_SHORT, goes_on, nullptr, "alpha map is shorter than width times height",     \
      nullptr)                                                                                                        \
    X(unsupported_bit_depth, UNSUPPORTED_BIT_DEPTH, goes_on, nullptr,                                                 \
      "bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)", nullptr)                                             \
    X(picture_size_overflows, PICTURE_SIZE_OVERFLOWS, goes_on, nullptr, "picture size overflows 32 bits", nullptr)    \
    X(bmp_too_large, UNKNOWN_ERROR, goes_on, nullptr, "picture does not fit a BMP file", nullptr)                     \
    /* No pixels, or a side past 2^31 - 1: a PNG file cannot hold it. */                                            \
    X(png_unfit, UNKNOWN_ERROR, goes_on, nullptr, "picture does not fit a PNG file", nullptr)                         \
    X(pixels_shorter_than_rows, UNKNOWN_ERROR, goes_on, nullptr, "pixel data is shorter than the picture's rows",      \
      nullptr)                                                                                                        \
    /* Output files. */                                                                                               \
    X(output_is_input, UNKNOWN_ERROR, goes_on, nullptr, "output would overwrite the input; not written", nullptr)     \
    X(open_failed, CANNOT_OPEN, ends, "open", "could not open output", "could not open the file")                     \
    X(write_failed, CANNOT_WRITE, ends, "write", "could not write output", "could not write the file")                \
    /* The output was written in full, but could not take the place of */                                           \
    /* the file or link under its name (another user's file in a sticky */                                          \
    /* folder, a file that Windows keeps open). */                                                                    \
    X(replace_failed, CANNOT_REPLACE, ends, "replace", "could not replace output", "could not replace the file")      \
    /* The input: not a file that can be read from the front (a FIFO, a */                                            \
    /* pipe, a device, a folder), or a read that failed part way. */                                                  \
    X(not_regular_file, NOT_REGULAR_FILE, goes_on, "read", "not a regular file", nullptr)                             \
    X(read_failed, CANNOT_READ, ends, "read", "could not read input", "could not read the file")                      \
    /* The input is neither an HG-3 nor an HG-2 file. */                                                              \
    X(not_a_container, NOT_A_CONTAINER, goes_on, nullptr, "what's this?", "not an HG-3 or HG-2 file")                 \
    /* Calls to the library. */                                                                                       \
    X(invalid_argument, INVALID_ARGUMENT, goes_on, nullptr, nullptr, "invalid argument")                              \
    X(no_such_item, NO_SUCH_ITEM, goes_on, nullptr, nullptr, "no such item")                                          \
    X(buffer_too_small, BUFFER_TOO_SMALL, goes_on, nullptr, nullptr, "buffer is too small")                           \
    /* The limits of the library's options beyond the programs' own: an */                                            \
    /* archive entry's, and the count of a container's items. */                                                      \
    X(entry_too_large, ENTRY_TOO_LARGE, goes_on, nullptr, nullptr, "entry exceeds the size limit")                    \
    X(too_many_items, TOO_MANY_ITEMS, ends, nullptr, nullptr, "container holds more items than the limit")         \
    /* Repacking: an edited file that cannot take its item's place, or an */                                          \
    /* original that cannot be repacked. A problem's detail, where it has */                                          \
    /* one, stands in parentheses before the ";". */                                                                  \
    X(edit_refused, EDIT_REFUSED, goes_on, nullptr, "edited file refused; container not repacked", nullptr)            \
    X(edited_twice, UNKNOWN_ERROR, goes_on, nullptr,                                                                  \
      "a PNG and a BMP file for one item; container not repacked", nullptr)                                          \
    X(edited_size_differs, EDITED_SIZE_DIFFERS, goes_on, nullptr,                                                     \
      "picture size is not that of its frame's other pictures; container not repacked", nullptr)                     \
    X(edited_off_canvas, EDITED_OFF_CANVAS, goes_on, nullptr,                                                         \
      "picture does not fit its canvas at its placement; container not repacked", nullptr)                           \
    X(canvas_not_blank, UNKNOWN_ERROR, goes_on, nullptr,                                                              \
      "canvas picture is not black outside its frame's picture; container not repacked", nullptr)                    \
    X(edited_file_unmatched, UNKNOWN_ERROR, goes_on, nullptr, "file matches no item of the container; not added",     \
      nullptr)                                                                                                        \
    X(container_damaged, CONTAINER_DAMAGED, goes_on, nullptr, "container is damaged; not repacked", nullptr)

enum class Error {
#define KIT_ERROR_NAME(error, result, walk, verb, phrase, library_phrase) error,
    KIT_ERRORS(KIT_ERROR_NAME)
#undef KIT_ERROR_NAME
};

// An error together with the errno of the failed system call, if any.
struct Status {
    Status() = default;
    Status(Error e, int system = 0) : error(e), system_error(system) {}
    Error error = Error::none;
    int system_error = 0;
    bool ok() const { return error == Error::none; }
};

// An error's row of KIT_ERRORS, as the kit reads it.
struct ErrorRow {
    bool ends_walk = false;
    const char* verb = nullptr;
    // The programs' phrase; for the results of calls, the library's.
    const char* phrase = "unknown error";
    // The library's phrase: its own where it differs, else the programs'.
    const char* library_phrase = "unknown error";
};

constexpr const char* first_phrase(const char* phrase, const char* otherwise)
{
    return phrase != nullptr ? phrase : otherwise;
}

constexpr ErrorRow error_row(Error error)
{
    enum Walk : bool { goes_on = false, ends = true };
    switch (error) {
#define KIT_ERROR_ROW(error, result, walk, verb, phrase, library_phrase)                                              \
    case Error::error: return {walk, verb, first_phrase(phrase, library_phrase), first_phrase(library_phrase, phrase)};
        KIT_ERRORS(KIT_ERROR_ROW)
#undef KIT_ERROR_ROW
    }
    return {};
}

// A short lower-case phrase for messages, such as "stream does not inflate".
constexpr const char* describe(Error error)
{
    return error_row(error).phrase;
}

// Errors after which the sizes of the input can no longer be trusted, or no
// output can be written, so a walk over it has to stop.
constexpr bool ends_walk(Error error)
{
    return error_row(error).ends_walk;
}

// Failures that a program prints as "Could not <verb> <path> (<reason>)"
// rather than as a reason of an item.
constexpr bool is_file_failure(Error error)
{
    return error_row(error).verb != nullptr;
}

} // namespace kit
