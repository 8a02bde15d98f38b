// docs/formats.md quotes the committed samples: every hex dump line is the
// bytes at its offset, and the values it says the first picture's control
// stream and the archive's first entry decode to are what the kit's
// decoding routines give.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "inflate/inflate.h"
#include "base/input.h"
#include "containers/zt_walk.h"
#include "decode/control_bits.h"
#include "decode/image_block.h"
#include "decode/zero_runs.h"
#include "tests/support/bmp_reader.h"

namespace {

using testkit::Bytes;

const std::string source_dir = KIT_SOURCE_DIR;

// A line "OFFSET: BYTES  meaning" of a fenced block that names its source.
struct DumpLine {
    int line_number;
    std::string source;
    size_t offset;
    Bytes bytes;
};

bool is_hex(const std::string& s)
{
    for (const char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

// Lines that begin with eight hexadecimal digits and a colon are dump
// lines; they must stand in a block opened by "```text <source>".
std::vector<DumpLine> dump_lines(const std::string& markdown)
{
    std::vector<DumpLine> lines;
    std::istringstream in(markdown);
    std::string line, source;
    bool in_block = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block;
            source = in_block && line.rfind("```text ", 0) == 0 ? line.substr(8) : "";
            continue;
        }
        if (line.size() < 9 || line[8] != ':' || !is_hex(line.substr(0, 8)))
            continue;
        EXPECT_FALSE(source.empty()) << "docs/formats.md:" << number << ": a dump line outside a named block";
        DumpLine dump{number, source, std::stoul(line.substr(0, 8), nullptr, 16), {}};
        const size_t meaning = line.find("  ", 9);
        std::istringstream bytes(line.substr(9, meaning == std::string::npos ? std::string::npos : meaning - 9));
        for (std::string pair; bytes >> pair;) {
            if (pair.size() == 2 && is_hex(pair))
                dump.bytes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
            else
                ADD_FAILURE() << "docs/formats.md:" << number << ": not a byte: " << pair;
        }
        EXPECT_FALSE(dump.bytes.empty()) << "docs/formats.md:" << number;
        lines.push_back(dump);
    }
    return lines;
}

// The text with every run of whitespace made one space, so that quoted
// phrases may wrap.
std::string flattened(const std::string& text)
{
    std::string flat;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!flat.empty() && flat.back() != ' ')
                flat += ' ';
        } else {
            flat += c;
        }
    }
    return flat;
}

Bytes bytes_of(const kit::ByteBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

std::string hex_pairs(const uint8_t* bytes, size_t count)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02x" : "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The first picture of sample.hg3, frame 0's tag 0, taken apart with the
// kit's routines. Its picture header stands at 0x5c, as the walk-through
// shows; the streams follow it.
struct FirstPicture {
    static constexpr size_t header = 0x5c;
    static constexpr kit::PictureGeometry geometry{32, 24, 4};
    Bytes data, control, expanded, first_row;
    uint32_t expanded_length = 0;

    explicit FirstPicture(const Bytes& file)
    {
        const uint8_t* sizes = file.data() + header + 8;
        const kit::BlockSizes block_sizes{kit::load_le32(sizes), kit::load_le32(sizes + 4), kit::load_le32(sizes + 8),
                                          kit::load_le32(sizes + 12)};
        const size_t stream_1 = header + 24;
        kit::ByteBuffer buffer;
        EXPECT_EQ(kit::inflate_zlib({file.data() + stream_1, block_sizes.data_packed_size}, block_sizes.data_size, buffer),
                  kit::Error::none);
        data = bytes_of(buffer);
        EXPECT_EQ(kit::inflate_zlib({file.data() + stream_1 + block_sizes.data_packed_size, block_sizes.control_packed_size},
                                    block_sizes.control_size, buffer),
                  kit::Error::none);
        control = bytes_of(buffer);

        kit::CheckedBlock block;
        EXPECT_EQ(kit::decode_image_block({file.data() + stream_1, file.size() - stream_1}, geometry, block_sizes,
                                          UINT32_MAX, block),
                  kit::Error::none);
        expanded_length = block.expanded_length;
        // The sequence as the cursor at plane 0 produces it, all of it.
        kit::RunCursor cursor = block.quarters[0];
        expanded.resize(expanded_length + kit::RunCursor::slack);
        cursor.produce(expanded.data(), expanded_length);
        expanded.resize(expanded_length);
        // The bottom row, as it goes to the BMP file.
        kit::PictureRows rows(block, geometry);
        EXPECT_EQ(rows.allocate(), kit::Error::none);
        first_row.resize(size_t(geometry.width) * geometry.bytes_per_pixel);
        rows.next_rows(first_row.data(), first_row.size(), 1);
    }
};

class FormatsDoc : public testing::Test {
protected:
    const std::string markdown = [] {
        const Bytes bytes = testkit::read_file(source_dir + "/docs/formats.md");
        return std::string(bytes.begin(), bytes.end());
    }();
    const Bytes hg3 = testkit::read_file(source_dir + "/examples/sample.hg3");
    const Bytes zt = testkit::read_file(source_dir + "/examples/sample.zt");
    const FirstPicture picture{hg3};
};

TEST_F(FormatsDoc, DumpLinesAreTheBytesOfTheSamples)
{
    const std::map<std::string, const Bytes*> sources = {
        {"sample.hg3", &hg3},
        {"sample.zt", &zt},
        {"sample.hg3 data stream", &picture.data},
        {"sample.hg3 control stream", &picture.control},
        {"sample.hg3 expanded sequence", &picture.expanded},
    };
    std::map<std::string, int> quoted;
    for (const DumpLine& line : dump_lines(markdown)) {
        SCOPED_TRACE("docs/formats.md:" + std::to_string(line.line_number));
        const auto source = sources.find(line.source);
        if (source == sources.end()) {
            ADD_FAILURE() << "no source named \"" << line.source << "\"";
            continue;
        }
        const Bytes& bytes = *source->second;
        ASSERT_LE(line.offset + line.bytes.size(), bytes.size());
        EXPECT_EQ(Bytes(bytes.begin() + long(line.offset), bytes.begin() + long(line.offset + line.bytes.size())),
                  line.bytes);
        ++quoted[line.source];
    }
    for (const auto& source : sources)
        EXPECT_GT(quoted[source.first], 0) << "nothing quoted from " << source.first;
}

TEST_F(FormatsDoc, QuotedValuesAreWhatTheDecoderReads)
{
    // The control stream read as the expansion reads it.
    kit::ControlBits reader(picture.control.data(), uint32_t(picture.control.size()));
    uint32_t kind = 0, total = 0;
    ASSERT_TRUE(reader.read_bit(kind));
    ASSERT_EQ(reader.read_gamma(total), kit::Error::none);
    uint32_t total_read = 0;
    ASSERT_EQ(kit::read_expanded_length(picture.control.data(), uint32_t(picture.control.size()), total_read),
              kit::Error::none);
    EXPECT_EQ(total_read, total);
    EXPECT_EQ(picture.expanded_length, total);
    std::string first_runs;
    uint32_t runs = 0;
    bool copy = kind == 1;
    for (uint64_t produced = 0; produced < total; ++runs, copy = !copy) {
        uint32_t length = 0;
        ASSERT_EQ(reader.read_gamma(length), kit::Error::none);
        produced += length;
        if (runs < 6)
            first_runs += (runs ? ", " : "") + std::string(copy ? "copy " : "zero ") + std::to_string(length);
    }

    const size_t q = total / 4;
    const uint8_t plane_bytes[4] = {picture.expanded[0], picture.expanded[q], picture.expanded[2 * q],
                                    picture.expanded[3 * q]};
    const kit::ZtEntryHeader entry = kit::parse_zt_entry_header(zt.data());

    const std::string doc = flattened(markdown);
    const std::vector<std::string> phrases = {
        "kind bit " + std::to_string(kind) + ": the first run is a " + (kind ? "copy" : "zero") + " run",
        "T = " + std::to_string(total) + ", and the runs begin " + first_runs,
        "the picture has " + std::to_string(runs) + " runs in all",
        "q = T / 4 = " + std::to_string(q),
        "Group 0 takes the plane bytes " + hex_pairs(plane_bytes, 4),
        "The first pixel is " + hex_pairs(picture.first_row.data(), 4),
        "name \"" + entry.entry_name + "\"",
        "packed_size = " + std::to_string(entry.packed_size),
        "unpacked_size = " + std::to_string(entry.unpacked_size),
    };
    for (const std::string& phrase : phrases)
        EXPECT_NE(doc.find(phrase), std::string::npos) << "docs/formats.md does not say: " << phrase;
}

// Every source file that the document names, in the map of the code and in
// the walk-through, exists: a file that moves or goes takes its mention along.
TEST_F(FormatsDoc, NamedFilesExist)
{
    const std::regex path(R"(`([a-z_]+/[A-Za-z0-9_./]+\.(?:h|cpp|py|c|js|md))`)");
    size_t named = 0;
    for (std::sregex_iterator it(markdown.begin(), markdown.end(), path), end; it != end; ++it, ++named)
        EXPECT_TRUE(std::filesystem::is_regular_file(source_dir + "/" + (*it)[1].str()))
            << "docs/formats.md names " << (*it)[1] << ", which is not there";
    EXPECT_GT(named, 20u);
}

// The folders of the kit's own parts: every folder at the top that the build
// enters; the tests, the fuzz targets, the benchmark and the examples are
// no part of the kit.
std::vector<std::filesystem::path> kit_folders()
{
    const std::set<std::string> not_parts = {"tests", "fuzz", "bench", "examples"};
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(source_dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "CMakeLists.txt") && !not_parts.count(name))
            folders.push_back(entry.path());
    }
    return folders;
}

// And the other way: the map names every source file of the kit, a header
// through its source file of the same name where it has one, so that a new
// file takes its place in the map.
TEST_F(FormatsDoc, MapNamesEverySourceFile)
{
    const auto named = [&](const std::string& file) { return markdown.find("`" + file + "`") != std::string::npos; };
    const std::set<std::string> extensions = {".h", ".cpp", ".c", ".py", ".js"};
    size_t checked = 0;
    for (const std::filesystem::path& root : kit_folders()) {
        for (auto it = std::filesystem::recursive_directory_iterator(root);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            // Tests, and what a build or pip leaves in the tree, are no source.
            if (it->is_directory() && (name == "tests" || name == "build" || name == "__pycache__" ||
                                       name.find(".egg-info") != std::string::npos)) {
                it.disable_recursion_pending();
                continue;
            }
            const std::filesystem::path& file = it->path();
            if (!it->is_regular_file() || !extensions.count(file.extension().string()))
                continue;
            const std::string relative = std::filesystem::relative(file, source_dir).generic_string();
            const std::filesystem::path source = std::filesystem::path(file).replace_extension(".cpp");
            const bool through_source =
                file.extension() == ".h" && std::filesystem::exists(source) &&
                named(std::filesystem::relative(source, source_dir).generic_string());
            EXPECT_TRUE(named(relative) || through_source) << "the map of docs/formats.md does not name " << relative;
            ++checked;
        }
    }
    EXPECT_GT(checked, 80u);
}

} // namespace
