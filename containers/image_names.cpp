#include "containers/image_names.h"

#include "base/strings.h"

namespace kit {

std::string make_output_name(const std::string& prefix, bool numbered, uint32_t frame_index, uint32_t tag_index,
                             int32_t offset_x, int32_t offset_y, bool placement_in_name)
{
    // The indexes print as unsigned so that no stored count turns negative.
    std::string name = prefix;
    if (numbered)
        name += format_string("+%03u", frame_index);
    if (numbered || tag_index != 0)
        name += format_string("+%03u", tag_index);
    if (placement_in_name && (offset_x != 0 || offset_y != 0))
        name += format_string("+x%dy%d", offset_x, offset_y);
    return name;
}

} // namespace kit
