#include "base/file_type.h"

#include <cstring>
#include <string>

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
constexpr Signature signatures[] = {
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

// Whether every signature lies within the first signature_head_bytes or
// the last signature_tail_bytes, and within its minimum length.
constexpr bool within_ends(int offset, const char* bytes, uint32_t minimum_length)
{
    const auto size = long(std::char_traits<char>::length(bytes));
    if (offset < 0)
        return -offset <= long(signature_tail_bytes) && size <= -offset && -offset <= long(minimum_length);
    return offset + size <= long(signature_head_bytes) && offset + size <= long(minimum_length);
}

constexpr bool signatures_within_ends()
{
    for (const Signature& signature : signatures)
        if (!within_ends(signature.offset, signature.bytes, signature.minimum_length) ||
            (signature.second_bytes &&
             !within_ends(signature.second_offset, signature.second_bytes, signature.minimum_length)))
            return false;
    return true;
}
static_assert(signatures_within_ends(), "a signature lies outside the bytes that a guess looks at");

bool holds(const uint8_t* ends, uint32_t ends_length, int offset, const char* bytes)
{
    const size_t start = offset < 0 ? size_t(ends_length) - size_t(-offset) : size_t(offset);
    return std::memcmp(ends + start, bytes, std::strlen(bytes)) == 0;
}

} // namespace

std::string guess_file_extension(const uint8_t* data, uint32_t length, FileTypeSet recognised)
{
    if (length <= signature_head_bytes + signature_tail_bytes)
        return guess_file_extension_from_ends(data, length, length, recognised);
    uint8_t ends[signature_head_bytes + signature_tail_bytes];
    std::memcpy(ends, data, signature_head_bytes);
    std::memcpy(ends + signature_head_bytes, data + length - signature_tail_bytes, signature_tail_bytes);
    return guess_file_extension_from_ends(ends, sizeof ends, length, recognised);
}

std::string guess_file_extension_from_ends(const uint8_t* ends, uint32_t ends_length, uint64_t length,
                                           FileTypeSet recognised)
{
    for (const Signature& signature : signatures) {
        if (!recognised.contains(signature.type))
            continue;
        if (length < signature.minimum_length)
            continue;
        if (!holds(ends, ends_length, signature.offset, signature.bytes))
            continue;
        if (signature.second_bytes && !holds(ends, ends_length, signature.second_offset, signature.second_bytes))
            continue;
        return signature.extension;
    }
    return {};
}

} // namespace kit
