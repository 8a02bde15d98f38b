// The command line of many inputs, run as a user would: options, "--",
// folders as inputs, an output folder, clashing output names, several
// inputs at once and the status line. Each case of the table runs on a
// fresh copy of one tree of inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

using testkit::Bytes;

const std::string rorerar_banner = "rorerar v1.04: converts HG-3 and HG-2 images to BMP files\n";
const std::string zadero_banner = "zadero: extracts the entries of a ZT archive\n";

std::string rorerar_usage(const std::string& what)
{
    return what + " (see rorerar --help)\n" + rorerar_banner + "usage: " + RORERAR_PATH + " <input.hg3>\n";
}

Bytes placed_picture(uint32_t seed)
{
    return testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(4, 3, 4, seed), 8, 4, 20, 10)}});
}

// Two frames whose pictures have a bit depth that no BMP file holds: two
// messages of one input.
Bytes twice_broken()
{
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 4, 4, 1));
    frame.bit_depth = 48;
    return testkit::build_hg3({false, {frame, frame}});
}

std::string broken_lines(const std::string& input)
{
    return input + ": frame 0, tag 0: bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)\n" + input +
           ": frame 1, tag 0: bit depth is not 8 to 39 bits (1 to 4 bytes per pixel)\n";
}

class Batch : public e2e::ScratchTest {
protected:
    // The tree of inputs of every case.
    void SetUp() override
    {
        write("pic.hg3", placed_picture(1));
        write("-v.hg3", placed_picture(2));
        write("a/pic.hg3", placed_picture(3));
        write("broken.hg3", twice_broken());
        write("notes.txt", testkit::text("not an image"));
        write("pack.zt", testkit::build_zt({testkit::zt_entry("a.txt", testkit::text("a"))}));
        write("data/bg/bg01.hg2", testkit::build_hg2(testkit::hg2_for(testkit::draw_picture(4, 2, 3, 4))));
        write("data/cg/ev01.hg3", placed_picture(5));
        write("data/cg/noext", placed_picture(6));
        write("data/cg/notes.txt", testkit::text("HG-4 is no container"));
        write("data/cg/short", testkit::text("HG"));
        write("data/sub/music.ZT", testkit::build_zt({testkit::zt_entry("b.txt", testkit::text("b"))}));
        std::filesystem::create_directory_symlink("cg", path("data/link"));
        std::filesystem::create_symlink("../a/pic.hg3", path("data/ev.hg3"));
        before_ = files();
    }

    // Every file and link below the scratch folder, by its relative path.
    std::set<std::string> files() const
    {
        std::set<std::string> found;
        for (auto it = std::filesystem::recursive_directory_iterator(scratch_.root());
             it != std::filesystem::recursive_directory_iterator(); ++it)
            if (!it->is_directory() || it->is_symlink())
                found.insert(std::filesystem::relative(it->path(), scratch_.root()).string());
        return found;
    }

    // The files that the run added.
    std::set<std::string> written() const
    {
        std::set<std::string> added;
        for (const std::string& file : files())
            if (!before_.count(file))
                added.insert(file);
        return added;
    }

    std::set<std::string> before_;
};

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(Batch, CommandLinesWriteTheirOutputsAndTellTheirMessages)
{
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::set<std::string> written;
        std::string out = {};
        // Several jobs: the messages in any order of the inputs.
        bool any_order = false;
    };
    const std::string version = std::string(" (kit ") + KIT_VERSION + ")\n";
    const std::set<std::string> data_beside = {"data/bg/bg01.bmp", "data/cg/ev01+x8y4.bmp",
                                               "data/cg/noext+x8y4.bmp", "data/ev+x8y4.bmp"};
    const std::set<std::string> data_under_out = {"out/bg/bg01.bmp", "out/cg/ev01+x8y4.bmp",
                                                  "out/cg/noext+x8y4.bmp", "out/ev+x8y4.bmp"};
    const Case cases[] = {
        // One input and no option, as always.
        {RORERAR_PATH, {"pic.hg3"}, 0, "", {"pic+x8y4.bmp"}},
        {RORERAR_PATH, {"broken.hg3"}, 255, broken_lines("broken.hg3"), {}},
        // --version and --help on the standard output, nothing converted.
        {RORERAR_PATH, {"--version"}, 0, "", {}, "rorerar 1.04" + version},
        {RORERAR_1_03_PATH, {"--version", "pic.hg3"}, 0, "", {}, "rorerar-1.03 1.03" + version},
        {ZADERO_PATH, {"--version"}, 0, "", {}, "zadero" + version},
        // Wrong uses: what is wrong, the banner and today's usage line.
        {RORERAR_PATH, {}, 255, rorerar_usage("no input given"), {}},
        {RORERAR_PATH, {"-q", "-j", "2"}, 255, rorerar_usage("no input given"), {}},
        {RORERAR_PATH, {"-x", "pic.hg3"}, 255, rorerar_usage("unknown option \"-x\""), {}},
        {RORERAR_PATH, {"--jobs=0", "pic.hg3"}, 255,
         rorerar_usage("option --jobs needs a number from 1 to 1024, not \"0\""), {}},
        {RORERAR_PATH, {"pic.hg3", "-j"}, 255, rorerar_usage("option -j needs a value"), {}},
        {RORERAR_PATH, {"pic.hg3", "-o"}, 255, rorerar_usage("option -o needs a value"), {}},
        {RORERAR_PATH, {"--quiet=yes", "pic.hg3"}, 255, rorerar_usage("option --quiet takes no value"), {}},
        {RORERAR_PATH, {"-h", "-x"}, 255, rorerar_usage("unknown option \"-x\""), {}},
        {RORERAR_PATH, {"-o", "notes.txt", "pic.hg3"}, 255,
         rorerar_usage("the output folder notes.txt is not a folder"), {}},
        {ZADERO_PATH, {"--png", "pack.zt"}, 255,
         "unknown option \"--png\" (see zadero --help)\n" + zadero_banner + "usage: " + ZADERO_PATH + " <input.zt>\n", {}},
        // An argument that begins with "-" is an option, unless after "--".
        {RORERAR_PATH, {"-v.hg3"}, 255, rorerar_usage("unknown option \"-v\""), {}},
        {RORERAR_PATH, {"--", "-v.hg3"}, 0, "", {"-v+x8y4.bmp"}},
        {RORERAR_PATH, {"-q", "pic.hg3", "--", "-v.hg3", "--"}, 255,
         "Could not open -- (No such file or directory)\n", {"pic+x8y4.bmp", "-v+x8y4.bmp"}},
        // Several inputs, each as if alone; a failed one does not stop the run.
        {RORERAR_PATH,
         {"broken.hg3", "missing.hg3", "notes.txt", "pic.hg3"},
         255,
         broken_lines("broken.hg3") + "Could not open missing.hg3 (No such file or directory)\n" +
             "notes.txt: what's this?\n",
         {"pic+x8y4.bmp"}},
        // A folder: its containers by their magic, in byte order, a link
        // to a file followed, the link to a folder not.
        {RORERAR_PATH, {"data"}, 0, "", data_beside},
        {RORERAR_PATH, {"-o", "out", "data"}, 0, "", data_under_out},
        {RORERAR_1_03_PATH,
         {"--output-dir=out", "data"},
         0,
         "",
         {"out/bg/bg01.bmp", "out/cg/ev01.bmp", "out/cg/noext.bmp", "out/ev.bmp"}},
        {ZADERO_PATH, {"data", "-o", "out", "pack.zt"}, 0, "", {"out/sub/music+000+b.txt", "out/pack+000+a.txt"}},
        {ZADERO_PATH, {"data"}, 0, "", {"data/sub/music+000+b.txt"}},
        // The output folder and those missing under it are made.
        {RORERAR_PATH, {"-onew/deeper", "pic.hg3", "data/cg"}, 0, "",
         {"new/deeper/pic+x8y4.bmp", "new/deeper/ev01+x8y4.bmp", "new/deeper/noext+x8y4.bmp"}},
        // --png with the other options: PNG files instead of BMP files.
        {RORERAR_PATH, {"--png", "-qj2", "-o", "out", "pic.hg3", "data/bg"}, 0, "",
         {"out/pic+x8y4.png", "out/bg01.png"}},
        {RORERAR_1_03_PATH, {"--png", "data"}, 0, "",
         {"data/bg/bg01.png", "data/cg/ev01.png", "data/cg/noext.png", "data/ev.png"}},
        // Clashing prefixes: the later input is refused whole.
        {RORERAR_PATH, {"-o", "out", "pic.hg3", "a/pic.hg3"}, 255,
         "a/pic.hg3: same output names as pic.hg3; not converted\n", {"out/pic+x8y4.bmp"}},
        {RORERAR_PATH, {"pic.hg3", "./pic.hg3"}, 255, "./pic.hg3: same output names as pic.hg3; not converted\n",
         {"pic+x8y4.bmp"}},
        {RORERAR_PATH,
         {"-o", "out", "data", "data//"},
         255,
         "data//bg/bg01.hg2: same output names as data/bg/bg01.hg2; not converted\n"
         "data//cg/ev01.hg3: same output names as data/cg/ev01.hg3; not converted\n"
         "data//cg/noext: same output names as data/cg/noext; not converted\n"
         "data//ev.hg3: same output names as data/ev.hg3; not converted\n",
         data_under_out},
        // Several at once: the same outputs, each input's lines together.
        {RORERAR_PATH,
         {"-j", "3", "broken.hg3", "missing.hg3", "data", "notes.txt", "pic.hg3"},
         255,
         broken_lines("broken.hg3") + "Could not open missing.hg3 (No such file or directory)\n" +
             "notes.txt: what's this?\n",
         [&] {
             std::set<std::string> all = data_beside;
             all.insert("pic+x8y4.bmp");
             return all;
         }(),
         "",
         true},
    };
    for (const Case& c : cases) {
        std::string command = c.program;
        for (const std::string& argument : c.arguments)
            command += " " + argument;
        SCOPED_TRACE(command);
        const e2e::Outcome outcome = run_here(c.program, c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        if (c.any_order)
            EXPECT_EQ(sorted_lines(outcome.err), sorted_lines(c.err));
        else
            EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(written(), c.written);
        for (const std::string& file : written())
            std::filesystem::remove(path(file));
        std::filesystem::remove_all(path("out"));
        std::filesystem::remove_all(path("new"));
    }
}

TEST_F(Batch, HelpNamesEveryOptionOfTheProgram)
{
    struct Case {
        const char* program;
        const char* banner;
        bool png;
    };
    const Case cases[] = {{RORERAR_PATH, rorerar_banner.c_str(), true},
                          {RORERAR_1_03_PATH,
                           "rorerar v1.03: converts HG-3 and HG-2 images to BMP files on their canvas\n", true},
                          {ZADERO_PATH, zadero_banner.c_str(), false}};
    for (const Case& c : cases) {
        for (const char* asked : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(c.program) + " " + asked);
            const e2e::Outcome outcome = run_here(c.program, {asked, "pic.hg3"});
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(outcome.out.rfind(std::string(c.banner) + "usage: " + c.program + " [OPTIONS] INPUT...\n", 0),
                      0u);
            for (const char* option : {"-o, --output-dir DIR", "-j, --jobs N", "-q, --quiet", "-h, --help",
                                       "--version", "  --  "})
                EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
            EXPECT_EQ(outcome.out.find("--png") != std::string::npos, c.png);
            // zadero extracts; the converters convert.
            EXPECT_NE(outcome.out.find(c.png ? "convert N inputs at once" : "extract N inputs at once"),
                      std::string::npos);
            EXPECT_TRUE(written().empty());
        }
    }
}

// Many inputs at once write exactly what one at a time writes, and every
// input's messages stay together.
TEST_F(Batch, SeveralJobsWriteWhatOneJobWrites)
{
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "many/" + std::to_string(i) + (i % 5 == 2 ? "-broken.hg3" : ".hg3");
        write(name, i % 5 == 2 ? twice_broken() : placed_picture(uint32_t(i)));
        inputs.push_back(name);
    }
    before_ = files();
    std::map<std::string, Bytes> first;
    std::string first_err;
    for (const char* jobs : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        std::vector<std::string> arguments = {"-j", jobs};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const e2e::Outcome outcome = run_here(RORERAR_PATH, arguments);
        EXPECT_EQ(outcome.status, 255);
        std::map<std::string, Bytes> outputs;
        for (const std::string& file : written())
            outputs[file] = read(file);
        if (first.empty()) {
            first = outputs;
            first_err = outcome.err;
            EXPECT_EQ(first.size(), 24u - 5u);
        }
        EXPECT_EQ(outputs, first);
        EXPECT_EQ(sorted_lines(outcome.err), sorted_lines(first_err));
        // Each broken input's two lines follow each other.
        for (size_t at = 0; (at = outcome.err.find(": frame 0, tag 0", at)) != std::string::npos; ++at) {
            const size_t start = outcome.err.rfind('\n', at) + 1;
            const std::string input = outcome.err.substr(start, at - start);
            EXPECT_EQ(outcome.err.substr(start, broken_lines(input).size()), broken_lines(input));
        }
        for (const auto& [file, bytes] : outputs)
            std::filesystem::remove(path(file));
    }
}

// A picture at 0,0 and its alpha map: "<prefix>.bmp" and "<prefix>+001.bmp".
Bytes picture_and_alpha_map(uint32_t seed)
{
    testkit::Frame frame = testkit::frame_for(testkit::draw_picture(4, 3, 4, seed));
    frame.tags.push_back(testkit::alpha_tag(testkit::pattern_bytes(4 * 3, uint8_t(seed))));
    return testkit::build_hg3({false, {frame}});
}

// No output replaces an input of the run, whatever name leads to it; the
// refused output is told with the input it would replace, and the rest of
// its container is written.
TEST_F(Batch, NoOutputReplacesAnInputOfTheRun)
{
    const Bytes container = placed_picture(11);
    struct Case {
        const char* what;
        // Made in g/ beside b.hg3: the name b+001.bmp, under which b.hg3
        // writes its alpha map.
        std::function<void()> make_b001;
        std::vector<std::string> arguments;
        std::string err;
        std::set<std::string> written;
    };
    const std::string refused = "g/b.hg3: frame 0, tag 1: output would overwrite the input ";
    const Case cases[] = {
        // A container named like an output, found in the same folder.
        {"the same folder",
         [&] { write("g/b+001.bmp", container); },
         {"g"},
         refused + "g/b+001.bmp; not written\n",
         {"g/b.bmp", "g/b+001+x8y4.bmp"}},
        {"an absolute path",
         [&] { write("g/b+001.bmp", container); },
         {"g/b.hg3", path("g/b+001.bmp")},
         refused + path("g/b+001.bmp") + "; not written\n",
         {"g/b.bmp", "g/b+001+x8y4.bmp"}},
        // A hard link of an input elsewhere.
        {"a hard link",
         [&] { std::filesystem::create_hard_link(path("keep/c.hg3"), path("g/b+001.bmp")); },
         {"./g/b.hg3", "keep/c.hg3"},
         "./" + refused + "keep/c.hg3; not written\n",
         {"g/b.bmp", "keep/c+x8y4.bmp"}},
        // A symbolic link that is itself an input.
        {"a symbolic link",
         [&] { std::filesystem::create_symlink("../keep/c.hg3", path("g/b+001.bmp")); },
         {"g/b.hg3", "g/b+001.bmp"},
         refused + "g/b+001.bmp; not written\n",
         {"g/b.bmp", "g/b+001+x8y4.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("g"));
        std::filesystem::remove_all(path("keep"));
        write("g/b.hg3", picture_and_alpha_map(12));
        write("keep/c.hg3", container);
        c.make_b001();
        before_ = files();
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            std::vector<std::string> arguments = {"-j", jobs};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const e2e::Outcome outcome = run_here(RORERAR_PATH, arguments);
            EXPECT_EQ(outcome.status, 255);
            EXPECT_EQ(outcome.err, c.err);
            EXPECT_EQ(written(), c.written);
            EXPECT_EQ(read("g/b+001.bmp"), container);
            EXPECT_EQ(read("keep/c.hg3"), container);
            for (const std::string& file : written())
                std::filesystem::remove(path(file));
        }
    }
}

// Two inputs that would write one output name, or one file under two
// names: the later one in input order is refused whole, before anything of
// it is written, and however many inputs run at once.
TEST_F(Batch, NoNameIsWrittenTwiceAndNoFileConvertedTwice)
{
    // pic.hg3 writes pic.bmp and pic+001.bmp; pic+001.hg3 writes
    // pic+001.bmp, and comes first in byte order.
    write("g/pic.hg3", picture_and_alpha_map(13));
    write("g/pic+001.hg3", testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(90, 70, 3, 14))}}));
    // pics+1.hg3 begins like pic.hg3 but writes no name of it.
    write("g/pics+1.hg3", placed_picture(15));
    std::filesystem::create_hard_link(path("pic.hg3"), path("hard.hg3"));
    before_ = files();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
        std::set<std::string> written;
    };
    const Case cases[] = {
        {{"-o", "o", "g"},
         "g/pic.hg3: same output name o/pic+001.bmp as g/pic+001.hg3; not converted\n",
         {"o/pic+001.bmp", "o/pics+1+x8y4.bmp"}},
        {{"g"},
         "g/pic.hg3: same output name g/pic+001.bmp as g/pic+001.hg3; not converted\n",
         {"g/pic+001.bmp", "g/pics+1+x8y4.bmp"}},
        // The same file under another path, a hard link, a folder and a
        // link to it.
        {{"pic.hg3", path("pic.hg3")},
         path("pic.hg3") + ": same output names as pic.hg3; not converted\n",
         {"pic+x8y4.bmp"}},
        {{"pic.hg3", "hard.hg3"}, "hard.hg3: the same file as pic.hg3; not converted\n", {"pic+x8y4.bmp"}},
        {{"-o", "out", "data/cg", "data/link"},
         "data/link/ev01.hg3: same output names as data/cg/ev01.hg3; not converted\n"
         "data/link/noext: same output names as data/cg/noext; not converted\n",
         {"out/ev01+x8y4.bmp", "out/noext+x8y4.bmp"}},
        {{"data/cg", "data/link"},
         "data/link/ev01.hg3: same output names as data/cg/ev01.hg3; not converted\n"
         "data/link/noext: same output names as data/cg/noext; not converted\n",
         {"data/cg/ev01+x8y4.bmp", "data/cg/noext+x8y4.bmp"}},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "8"}) {
            std::vector<std::string> arguments = {"-j", jobs};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            SCOPED_TRACE(testing::PrintToString(arguments));
            const e2e::Outcome outcome = run_here(RORERAR_PATH, arguments);
            EXPECT_EQ(outcome.status, 255);
            EXPECT_EQ(sorted_lines(outcome.err), sorted_lines(c.err));
            EXPECT_EQ(written(), c.written);
            if (written().count("o/pic+001.bmp")) {
                EXPECT_EQ(read("o/pic+001.bmp").size(), 54u + 90 * 70 * 3 + 70 * 2);
            }
            for (const std::string& file : written())
                std::filesystem::remove(path(file));
            std::filesystem::remove_all(path("o"));
            std::filesystem::remove_all(path("out"));
        }
    }
}

// The messages of an output folder that cannot be one, and of a folder
// without inputs.
TEST_F(Batch, OutputFoldersThatCannotBeAndFoldersWithoutInputs)
{
    std::filesystem::create_symlink("nowhere", path("dangling"));
    write("empty/readme.txt", testkit::text("nothing to convert"));
    write("only-hg3/x.hg3", placed_picture(16));
    write("out/cg", testkit::text("a file where a folder must be"));
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::set<std::string> written;
    };
    const Case cases[] = {
        {RORERAR_PATH, {"-o", "dangling", "pic.hg3"}, 255,
         rorerar_usage("the output folder dangling is not a folder"), {}},
        {RORERAR_PATH, {"-o", "out", "data"}, 255,
         "Could not open out/cg/ev01+x8y4.bmp (Not a directory)\n"
         "Could not open out/cg/noext+x8y4.bmp (Not a directory)\n",
         {"out/bg/bg01.bmp", "out/ev+x8y4.bmp"}},
        {RORERAR_PATH, {"-o", "out/cg/deeper", "pic.hg3"}, 255, "Could not open out/cg/deeper (Not a directory)\n", {}},
        {RORERAR_PATH, {"empty", "pic.hg3"}, 0, "empty: no HG-3 or HG-2 file in this folder\n", {"pic+x8y4.bmp"}},
        {RORERAR_PATH, {"empty", "broken.hg3"}, 255,
         "empty: no HG-3 or HG-2 file in this folder\n" + broken_lines("broken.hg3"), {}},
        {ZADERO_PATH, {"only-hg3"}, 0, "only-hg3: no .zt archive in this folder\n", {}},
    };
    before_ = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const e2e::Outcome outcome = run_here(c.program, c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(written(), c.written);
        for (const std::string& file : written())
            std::filesystem::remove(path(file));
        for (const char* folder : {"out/bg"})
            std::filesystem::remove_all(path(folder));
    }
}

// Run as the user nobody, so that permissions apply: a folder that cannot
// be listed is told and the run goes on; an input folder that cannot be
// written takes no outputs, but gives them to an output folder.
TEST_F(Batch, FoldersThatRefuseReadingOrWriting)
{
    write("ro/pic.hg3", placed_picture(7));
    write("data/locked/hidden.hg3", placed_picture(8));
    before_ = files();
    ASSERT_EQ(::chmod(path("data/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    for (const char* folder : {".", "a", "data", "data/bg", "data/cg", "data/sub"})
        ASSERT_EQ(::chmod(path(folder).c_str(), 0777), 0);
    e2e::Limits limits;
    limits.unprivileged = true;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::set<std::string> written;
    };
    const Case cases[] = {
        {{"data"},
         255,
         "Could not open data/locked (Permission denied)\n",
         {"data/bg/bg01.bmp", "data/cg/ev01+x8y4.bmp", "data/cg/noext+x8y4.bmp", "data/ev+x8y4.bmp"}},
        {{"ro"}, 255, "Could not open ro/pic+x8y4.bmp (Permission denied)\n", {}},
        {{"-o", "out", "ro"}, 0, "", {"out/pic+x8y4.bmp"}},
    };
    for (const Case& c : cases) {
        const e2e::Outcome outcome = run_here(RORERAR_PATH, c.arguments, limits);
        if (::geteuid() == 0 && (outcome.status == 125 || outcome.status == 127))
            GTEST_SKIP() << "the user nobody cannot run the programs of this build (status " << outcome.status << ")";
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(written(), c.written);
        for (const std::string& file : written())
            std::filesystem::remove(path(file));
    }
    ::chmod(path("data/locked").c_str(), 0755);
    ::chmod(path("ro").c_str(), 0755);
}

// Runs program with all three standard streams on a new terminal of the
// given width; returns what the terminal showed. With interrupt_at, the
// program gets SIGINT once the terminal shows that text; signal, when
// given, is set to the signal that ended it (0 for none).
std::string run_on_terminal(const std::string& cwd, const std::vector<std::string>& arguments, unsigned short width,
                            const std::string& interrupt_at = {}, int* signal = nullptr)
{
    winsize size{};
    size.ws_col = width;
    size.ws_row = 24;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(RORERAR_PATH));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(RORERAR_PATH, argv.data());
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    bool interrupted = false;
    for (;;) {
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // EIO once the child has closed its end
        shown.append(buffer, size_t(count));
        if (!interrupted && !interrupt_at.empty() && shown.find(interrupt_at) != std::string::npos) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    if (signal)
        *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return shown;
}

TEST_F(Batch, StatusLineOnlyOnATerminal)
{
    write("long-name-of-a-picture-that-does-not-fit.hg3", placed_picture(9));
    write("ctl\x1b[2J.hg3", placed_picture(10));
    const std::string cwd = scratch_.root().string();
    {
        const std::string shown = run_on_terminal(
            cwd, {"pic.hg3", "broken.hg3", "long-name-of-a-picture-that-does-not-fit.hg3", "ctl\x1b[2J.hg3"}, 30);
        EXPECT_NE(shown.find("[1/4] pic.hg3\r"), std::string::npos) << shown;
        // Cut to fewer columns than the terminal has.
        EXPECT_NE(shown.find("[3/4] long-name-of-a-picture-\r"), std::string::npos) << shown;
        EXPECT_NE(shown.find("[4/4] ctl\\x1B[2J.hg3\r"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "the name is escaped";
        // The messages stand whole on lines of their own, the status line
        // drawn again after them, and cleared at the end.
        EXPECT_NE(shown.find(" \rbroken.hg3: frame 0, tag 0:"), std::string::npos) << shown;
        EXPECT_NE(shown.find("bytes per pixel)\r\n[2/4] broken.hg3\r"), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.find_last_not_of(" \r") + 1, 2), "\r ") << shown;
    }
    // Never with -q, for one input, or on a pipe.
    EXPECT_EQ(run_on_terminal(cwd, {"-q", "pic.hg3", "a/pic.hg3"}, 80), "");
    EXPECT_EQ(run_on_terminal(cwd, {"pic.hg3"}, 80), "");
    const e2e::Outcome piped = run_here(RORERAR_PATH, {"pic.hg3", "a/pic.hg3", "broken.hg3"});
    EXPECT_EQ(piped.err, broken_lines("broken.hg3"));
}

// The last status line that the terminal showed before it was cleared.
std::string last_status(const std::string& shown)
{
    const size_t cleared = shown.find_last_not_of(" \r");
    const size_t start = shown.rfind('[', cleared);
    return start == std::string::npos ? std::string() : shown.substr(start, cleared + 1 - start);
}

// Under -j, an input that ends gives the line to one still being
// converted; SIGINT and SIGTERM clear the line before they end the run.
TEST_F(Batch, StatusLineNamesAnInputBeingConvertedAndIsClearedBySignals)
{
    // Large enough that the other job's failure is told while it runs,
    // however late that job gets a processor on a loaded machine.
    write("bigger.hg3", testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(4000, 2500, 4, 17))}}));
    const std::string cwd = scratch_.root().string();
    const std::string shown = run_on_terminal(cwd, {"-j", "2", "bigger.hg3", "nothere.hg3"}, 80);
    EXPECT_NE(shown.find("Could not open nothere.hg3"), std::string::npos) << shown;
    EXPECT_EQ(last_status(shown), "[1/2] bigger.hg3") << shown;
    write("big.hg3", testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(2000, 1500, 4, 17))}}));
    EXPECT_EQ(shown.substr(shown.find_last_not_of(" \r") + 1, 2), "\r ") << shown;

    std::vector<std::string> arguments = {"-o", "out"};
    for (int i = 0; i < 40; ++i) {
        write("copy" + std::to_string(i) + ".hg3", read("big.hg3"));
        arguments.push_back("copy" + std::to_string(i) + ".hg3");
    }
    int signal = 0;
    const std::string interrupted = run_on_terminal(cwd, arguments, 80, "[1/40] copy0.hg3", &signal);
    EXPECT_EQ(signal, SIGINT);
    ASSERT_EQ(interrupted.find("[40/40]"), std::string::npos) << "the run ended before the signal";
    EXPECT_EQ(interrupted.substr(interrupted.find_last_not_of(" \r") + 1, 2), "\r ") << interrupted;
    EXPECT_EQ(interrupted.back(), '\r') << interrupted;
}

} // namespace

namespace {

// A full disk ends the whole run after its message: every later input
// would fail the same way. The disk is a small tmpfs, which only root can
// mount.
TEST_F(Batch, FullDiskEndsTheRun)
{
    std::filesystem::create_directory(path("small"));
    const std::string mount = "mount -t tmpfs -o size=64k kit-test " + path("small") + " 2>/dev/null";
    if (::geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "no small file system could be mounted";
    for (const char* name : {"big/a.hg3", "big/b.hg3", "big/c.hg3"})
        write(name, testkit::build_hg3({false, {testkit::frame_for(testkit::draw_picture(100, 100, 4, 1))}}));
    const e2e::Outcome outcome = run_here(RORERAR_PATH, {"-o", "small", "big/a.hg3", "big/b.hg3", "big/c.hg3"});
    const std::set<std::string> written = listing("small");
    std::system(("umount " + path("small")).c_str());
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "Could not write small/b.bmp (No space left on device)\n");
    EXPECT_EQ(written, std::set<std::string>{"a.bmp"});
}

} // namespace
