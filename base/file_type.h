// Recognition of embedded files by their signature bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kit {

// The formats whose signatures are known.
enum class FileType : uint8_t { bmp, png, mng, jpeg, tga, dds, ogg, tim2, psd, wav, avi, swf };
constexpr unsigned file_type_count = unsigned(FileType::swf) + 1;

// Which formats a guess may name, one bit per FileType.
class FileTypeSet {
public:
    constexpr FileTypeSet(std::initializer_list<FileType> types)
    {
        for (FileType type : types)
            bits_ |= bit(type);
    }
    static constexpr FileTypeSet every_type()
    {
        FileTypeSet all{};
        all.bits_ = (uint32_t(1) << file_type_count) - 1;
        return all;
    }
    constexpr FileTypeSet without(FileType type) const
    {
        FileTypeSet fewer = *this;
        fewer.bits_ &= ~bit(type);
        return fewer;
    }
    constexpr bool contains(FileType type) const { return (bits_ & bit(type)) != 0; }

private:
    static constexpr uint32_t bit(FileType type) { return uint32_t(1) << unsigned(type); }
    uint32_t bits_ = 0;
};

// The extension, with its dot, of the first format of recognised whose
// signature data holds, or "" when none does.
std::string guess_file_extension(const uint8_t* data, uint32_t length, FileTypeSet recognised);

// The bytes of a file that a guess looks at: the first and the last ones.
constexpr uint32_t signature_head_bytes = 12;
constexpr uint32_t signature_tail_bytes = 18;

// The same guess for a file of length bytes that is not held whole: ends
// holds its first signature_head_bytes followed by its last
// signature_tail_bytes, or the whole file when it is no longer than both.
std::string guess_file_extension_from_ends(const uint8_t* ends, uint32_t ends_length, uint64_t length,
                                           FileTypeSet recognised);

} // namespace kit
