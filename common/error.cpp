/*
 * Maps an Error value to a fixed English phrase for messages, through one switch that keeps no
 * state.
 */
#include "common/error.h"

namespace kit {

// The result is a string literal: it lives as long as the program, must not be freed or changed,
// and is never null, so callers can put it into a message without a test.
const char* describe(Error error)
{
    switch (error) {
    case Error::none: return "no error";
    case Error::not_a_container: return "what's this?";
    case Error::truncated: return "the file ends before the data it announces";
    case Error::archive_truncated: return "the archive ends inside its compressed bytes";
    case Error::out_of_memory: return "not enough memory";
    case Error::too_large: return "picture exceeds the size limit";
    case Error::stream_damaged: return "stream does not inflate";
    case Error::stream_exceeds_declared_size: return "stream inflates to more than its declared size";
    case Error::control_stream_exhausted: return "control stream runs out of bits";
    case Error::gamma_code_too_long: return "gamma code has 32 or more zero bits";
    case Error::run_passes_expanded_length: return "a run passes the expanded length";
    case Error::data_stream_exhausted: return "copy runs need more bytes than the data stream holds";
    case Error::expanded_shorter_than_rows: return "expanded sequence is shorter than the picture's rows";
    case Error::alpha_map_too_short: return "alpha map is shorter than width times height";
    // The range follows from whole bytes per pixel with the remainder dropped: 8 / 8 = 1 and 39 /
    // 8 = 4, while 40 bits would already make 5.
    case Error::unsupported_bit_depth: return "bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)";
    case Error::picture_size_overflows: return "picture size overflows 32 bits";
    case Error::bmp_too_large: return "picture does not fit a BMP file";
    case Error::png_unfit: return "picture does not fit a PNG file";
    case Error::pixels_shorter_than_rows: return "pixel data is shorter than the picture's rows";
    case Error::output_is_input: return "output would overwrite the input; not written";
    case Error::open_failed: return "could not open output";
    case Error::write_failed: return "could not write output";
    case Error::not_regular_file: return "not a regular file";
    case Error::read_failed: return "could not read input";
    }
    // Reached by a value that matches no case, such as an integer cast to Error, so that the
    // function still returns a phrase.
    return "unknown error";
}

} // namespace kit
