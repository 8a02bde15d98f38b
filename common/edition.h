// The two editions of the converter, built from the same sources.
#pragma once

namespace kit {

enum class Edition {
    v1_04, // bare pictures, placement in the file name
    v1_03, // every picture placed on its frame's canvas
};

} // namespace kit
