// Names of the converter's outputs, without their extension.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// prefix, then "+%03d" with the frame index when numbered, then "+%03d"
// with the tag index when numbered or when the tag index is not 0, then
// with placement_in_name "+x%dy%d" with the offsets when either is not 0.
std::string make_output_name(const std::string& prefix, bool numbered, uint32_t frame_index, uint32_t tag_index,
                             int32_t offset_x, int32_t offset_y, bool placement_in_name);

} // namespace kit
