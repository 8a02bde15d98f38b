// The table of containers that every front end must show alike: pictures
// of every depth (odd widths, so that rows are padded), a 4-byte picture
// whose fourth bytes are all 0, an alpha map, placements inside, across and
// outside the canvas, two frames, and both forms of HG-2; made by the tests'
// own encoder. The programs, the C library and the Pillow plugin meet over
// it in tests/front_ends, the web module in its browser tests.
#pragma once

#include <filesystem>

namespace testkit {

// Writes the table's files into folder, which is made where missing;
// throws std::runtime_error when a file cannot be written.
void write_front_end_cases(const std::filesystem::path& folder);

} // namespace testkit
