// Test-side reader of the BMP files the kit writes.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/encoder.h"

namespace testkit {

struct BmpFile {
    uint32_t file_size_field = 0;
    uint32_t pixel_offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;
    Bytes palette;
    Picture picture; // rows bottom first, padding removed
    Bytes surplus;   // bytes after the padded rows
};

// Parses a BMP file's bytes; throws std::runtime_error on a malformed one,
// including header sizes that do not match the bytes.
BmpFile parse_bmp(const Bytes& file);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

} // namespace testkit
