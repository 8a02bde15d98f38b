// What can go wrong with one item of an input, as one value that the
// program edge turns into a message.
#pragma once

namespace kit {

enum class Error {
    none,
    // The input ends before a header, stream or content it announces.
    truncated,
    // A ZT archive ends inside the packed bytes of an entry.
    archive_truncated,
    out_of_memory,
    // Limits that keep one picture within what the caller allows.
    too_large,
    // zlib streams.
    stream_damaged,
    stream_exceeds_declared_size,
    // Control stream of an encoded picture.
    control_stream_exhausted,
    gamma_code_too_long,
    run_passes_expanded_length,
    data_stream_exhausted,
    // Picture geometry.
    expanded_shorter_than_rows,
    alpha_map_too_short,
    unsupported_bit_depth,
    picture_size_overflows,
    bmp_too_large,
    // No pixels, or a side past 2^31 - 1: a PNG file cannot hold it.
    png_unfit,
    pixels_shorter_than_rows,
    // Output files.
    output_is_input,
    open_failed,
    write_failed,
    // The input: not a file that can be read from the front (a FIFO, a
    // pipe, a device, a folder), or a read that failed part way.
    not_regular_file,
    read_failed,
    // The input is neither an HG-3 nor an HG-2 file.
    not_a_container,
};

// An error together with the errno of the failed system call, if any.
struct Status {
    Status() = default;
    Status(Error e, int system = 0) : error(e), system_error(system) {}
    Error error = Error::none;
    int system_error = 0;
    bool ok() const { return error == Error::none; }
};

// A short lower-case phrase for messages, such as "stream does not inflate".
const char* describe(Error error);

// Errors after which the sizes of the input can no longer be trusted, so a
// walk over it has to stop.
inline bool ends_walk(Error error)
{
    return error == Error::truncated || error == Error::archive_truncated || error == Error::open_failed ||
           error == Error::write_failed || error == Error::read_failed;
}

// Failures that a program prints as "Could not open|write|read <path>
// (<reason>)" rather than as a reason of an item.
inline bool is_file_failure(Error error)
{
    return error == Error::open_failed || error == Error::write_failed || error == Error::read_failed ||
           error == Error::not_regular_file;
}

} // namespace kit
