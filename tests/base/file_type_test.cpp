/*
 * Checks kit::guess_file_extension on short handmade inputs, once with the file types of edition
 * 1.04 and once with those of 1.03. A single table holds the inputs and the answer expected for
 * each edition, and gtest runs its rows as separate tests. Many signatures appear both whole and
 * cut one byte short, which pins the compared bytes as well as the length they need.
 */
#include "base/file_type.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "containers/edition.h"

namespace {

using namespace std::string_literals;
using kit::Edition;

struct SniffCase {
    const char* name;
    // May hold zero bytes: rows with them use the s suffix, since a plain literal would end at its
    // first zero.
    std::string data;
    // In both columns an empty string means that no type is recognised.
    const char* extension_1_04;
    const char* extension_1_03;
};

std::string guess(const std::string& data, kit::FileTypeSet recognised)
{
    // A copy of exactly the data's size, so that the sanitizers catch any
    // comparison that reaches past the end.
    const std::vector<uint8_t> bytes(data.begin(), data.end());
    return kit::guess_file_extension(bytes.data(), uint32_t(bytes.size()), recognised);
}

// gtest finds this through the argument's type and shows the row's name in a failure instead of
// its raw contents.
void PrintTo(const SniffCase& c, std::ostream* out) { *out << c.name; }

class GuessFileExtension : public testing::TestWithParam<SniffCase> {};

TEST_P(GuessFileExtension, FirstMatchingSignatureOfTheEdition)
{
    const SniffCase& c = GetParam();
    EXPECT_EQ(guess(c.data, kit::edition_rules(Edition::v1_04).embedded_file_types), c.extension_1_04)
        << "edition 1.04";
    EXPECT_EQ(guess(c.data, kit::edition_rules(Edition::v1_03).embedded_file_types), c.extension_1_03)
        << "edition 1.03";
}

// These are 18 bytes: 16 of text, the dot and a zero that the s suffix keeps. Appended to other
// data, they leave the text ending two bytes before the end.
const std::string tga_footer = "TRUEVISION-XFILE.\0"s;
// Eight bytes, the tag and a four-byte size, so that the kind appended to them starts at byte 8.
const std::string riff = "RIFF\x24\x10\0\0"s;

// The row tga_before_ogg starts with OggS yet expects .tga, so the order of the signatures decides
// and not where they stand in the data. In tga_text_three_before_end the text starts 19 bytes
// before the end instead of 18, and nothing matches. The literal before Exif is split because E is
// a hex digit and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Signatures, GuessFileExtension,
    testing::Values(
        SniffCase{"empty", "", "", ""}, SniffCase{"one_byte", "B", "", ""},
        SniffCase{"bmp", "BM", ".bmp", ".bmp"},
        // The first match wins, also over rows that would match later.
        SniffCase{"bmp_before_jfif", "BM\0\0\0\0JFIF"s, ".bmp", ".bmp"},
        SniffCase{"bmp_before_tga", "BM" + tga_footer, ".bmp", ".bmp"},
        SniffCase{"tga_before_ogg", "OggS" + tga_footer, ".tga", ".tga"},
        SniffCase{"bmp_case_matters", "bM", "", ""},
        SniffCase{"png", "\x89PNG", ".png", ".png"}, SniffCase{"png_short", "\x89PN", "", ""},
        SniffCase{"mng", "\x8AMNG\r\n", ".mng", ".mng"}, SniffCase{"mng_short", "\x8AMN", "", ""},
        SniffCase{"jfif", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, ".jpg", ".jpg"},
        // Only bytes 6 to 9 are compared.
        SniffCase{"jfif_anything_before", "......JFIF", ".jpg", ".jpg"},
        SniffCase{"jfif_short", "\xFF\xD8\xFF\xE0\0\x10JFI"s, "", ""},
        SniffCase{"jpeg_without_jfif", "\xFF\xD8\xFF\xE1\0\x10""Exif\0\0"s, "", ""},
        SniffCase{"tga_footer_alone", tga_footer, ".tga", ".tga"},
        SniffCase{"tga_behind_picture", "\0\0\x02\0\0\0\0\0"s + tga_footer, ".tga", ".tga"},
        // The text must end exactly two bytes before the end.
        SniffCase{"tga_text_at_end", "..TRUEVISION-XFILE", "", ""},
        SniffCase{"tga_text_three_before_end", "TRUEVISION-XFILE...", "", ""},
        SniffCase{"tga_shorter_than_18", "TRUEVISION-XFILE.", "", ""},
        SniffCase{"tga_lower_case", "truevision-xfile.\0"s, "", ""},
        SniffCase{"dds", "DDS", ".dds", ".dds"}, SniffCase{"dds_any_next_byte", "DDS\x7C", ".dds", ".dds"},
        SniffCase{"dds_short", "DD", "", ""},
        SniffCase{"ogg", "OggS", ".ogg", ".ogg"}, SniffCase{"ogg_short", "Ogg", "", ""},
        SniffCase{"tim2", "TIM2", ".tm2", ".tm2"}, SniffCase{"tim2_short", "TIM", "", ""},
        // Edition 1.03 knows neither PSD nor SWF.
        SniffCase{"psd", "8BPS\0\x01"s, ".psd", ""}, SniffCase{"psd_short", "8BP", "", ""},
        SniffCase{"wav", riff + "WAVE", ".wav", ".wav"}, SniffCase{"wav_short", riff + "WAV", "", ""},
        SniffCase{"avi", riff + "AVI ", ".avi", ".avi"},
        SniffCase{"avi_any_twelfth_byte", riff + "AVIX", ".avi", ".avi"},
        // Eleven bytes hold the whole comparison but are one short of the row.
        SniffCase{"avi_eleven_bytes", riff + "AVI", "", ""},
        SniffCase{"riff_of_other_kind", riff + "WEBP", "", ""},
        SniffCase{"wave_without_riff", "RIFX\0\0\0\0WAVE"s, "", ""},
        SniffCase{"swf_compressed", "CWS\x0A", ".swf", ""}, SniffCase{"swf_plain", "FWS", ".swf", ""},
        SniffCase{"swf_short", "FW", "", ""}, SniffCase{"swf_lzma_unknown", "ZWS\x0D", "", ""}),
    [](const testing::TestParamInfo<SniffCase>& info) { return std::string(info.param.name); });

} // namespace
