#include "common/file_type.h"

#include <cstring>

namespace kit {

namespace {

// A format is known by up to two byte strings at fixed places. A negative
// offset counts from the end of the data. minimum_length is tested before
// any byte is looked at.
struct Signature {
    FileType type;
    uint32_t minimum_length;
    int offset;
    const char* bytes;
    int second_offset;
    const char* second_bytes; // null when the format has one signature
    const char* extension;
};

// Tried in order; the first match wins.
const Signature signatures[] = {
    {FileType::bmp, 2, 0, "BM", 0, nullptr, ".bmp"},
    {FileType::png, 4, 0, "\x89PNG", 0, nullptr, ".png"},
    {FileType::mng, 4, 0, "\x8AMNG", 0, nullptr, ".mng"},
    {FileType::jpeg, 10, 6, "JFIF", 0, nullptr, ".jpg"},
    // Version 2 TGA files end with this text and two more bytes (".\0").
    {FileType::tga, 18, -18, "TRUEVISION-XFILE", 0, nullptr, ".tga"},
    {FileType::dds, 3, 0, "DDS", 0, nullptr, ".dds"},
    {FileType::ogg, 4, 0, "OggS", 0, nullptr, ".ogg"},
    {FileType::tim2, 4, 0, "TIM2", 0, nullptr, ".tm2"},
    {FileType::psd, 4, 0, "8BPS", 0, nullptr, ".psd"},
    {FileType::wav, 12, 0, "RIFF", 8, "WAVE", ".wav"},
    {FileType::avi, 12, 0, "RIFF", 8, "AVI", ".avi"},
    {FileType::swf, 3, 0, "CWS", 0, nullptr, ".swf"},
    {FileType::swf, 3, 0, "FWS", 0, nullptr, ".swf"},
};

bool holds(const uint8_t* data, uint32_t length, int offset, const char* bytes)
{
    const size_t start = offset < 0 ? size_t(length) - size_t(-offset) : size_t(offset);
    return std::memcmp(data + start, bytes, std::strlen(bytes)) == 0;
}

} // namespace

std::string guess_file_extension(const uint8_t* data, uint32_t length, FileTypeSet recognised)
{
    for (const Signature& signature : signatures) {
        if (!recognised.contains(signature.type))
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
