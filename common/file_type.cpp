#include "common/file_type.h"

#include <cstring>

namespace kit {

namespace {

// A format is known by up to two byte strings at fixed places. A negative
// offset counts from the end of the data. minimum_length is tested before
// any byte is looked at.
struct Signature {
    uint32_t minimum_length;
    int offset;
    const char* bytes;
    int second_offset;
    const char* second_bytes; // null when the format has one signature
    const char* extension;
    bool in_edition_1_03;
};

// Tried in order; the first match wins.
const Signature signatures[] = {
    {2, 0, "BM", 0, nullptr, ".bmp", true},
    {4, 0, "\x89PNG", 0, nullptr, ".png", true},
    {4, 0, "\x8AMNG", 0, nullptr, ".mng", true},
    {10, 6, "JFIF", 0, nullptr, ".jpg", true},
    // Version 2 TGA files end with this text and two more bytes (".\0").
    {18, -18, "TRUEVISION-XFILE", 0, nullptr, ".tga", true},
    {3, 0, "DDS", 0, nullptr, ".dds", true},
    {4, 0, "OggS", 0, nullptr, ".ogg", true},
    {4, 0, "TIM2", 0, nullptr, ".tm2", true},
    {4, 0, "8BPS", 0, nullptr, ".psd", false},
    {12, 0, "RIFF", 8, "WAVE", ".wav", true},
    {12, 0, "RIFF", 8, "AVI", ".avi", true},
    {3, 0, "CWS", 0, nullptr, ".swf", false},
    {3, 0, "FWS", 0, nullptr, ".swf", false},
};

bool holds(const uint8_t* data, uint32_t length, int offset, const char* bytes)
{
    const size_t start = offset < 0 ? size_t(length) - size_t(-offset) : size_t(offset);
    return std::memcmp(data + start, bytes, std::strlen(bytes)) == 0;
}

} // namespace

std::string guess_file_extension(const uint8_t* data, uint32_t length, Edition edition)
{
    for (const Signature& signature : signatures) {
        if (edition == Edition::v1_03 && !signature.in_edition_1_03)
            continue;
        if (length < signature.minimum_length)
            continue;
        if (!holds(data, length, signature.offset, signature.bytes))
            continue;
        if (signature.second_bytes && !holds(data, length, signature.second_offset, signature.second_bytes))
            continue;
        return signature.extension;
    }
    return {};
}

} // namespace kit
