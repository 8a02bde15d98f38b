/*
 * Describes two repacking programs and gives them the callback that handles one opened input. The
 * callback reads the input whole, hands it with a disk-backed EditedFiles to repack_container or
 * repack_archive, then prints and writes what comes back. Both programs share repack_input, and
 * the lambda in each Program only picks the repacking function. A ProblemLog made for each input
 * gathers what goes wrong and decides the returned success.
 */
#include "repack/pack_cli.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings.h"
#include "converter/cli.h"
#include "encode/deflate.h"
#include "extractor/cli.h"
#include "output/output_file.h"
#include "program/command_line.h"
#include "program/input_list.h"
#include "repack/repacking.h"

namespace kit {

namespace {

// A backslash separates folders only on Windows; elsewhere it may be part of a file's name, which
// must not be split there.
bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The edited files on the disk.
class DiskFiles final : public EditedFiles {
public:
    bool exists(const std::string& path) override { return identity_of_file(path).known; }

    Status read(const std::string& path, std::vector<uint8_t>& bytes) override
    {
        return read_regular_file(path, bytes);
    }

    std::vector<std::string> paths_beginning(const std::string& prefix) override
    {
        // Splits after the last separator: "out/ev01" gives folder "out/" and start "ev01". The
        // folder keeps its separator, so joining it to a name restores the spelling of the prefix,
        // which the caller relies on when it compares paths as strings.
        size_t cut = prefix.size();
        while (cut > 0 && !is_separator(prefix[cut - 1]))
            --cut;
        const std::string folder = prefix.substr(0, cut);
        const std::string start = prefix.substr(cut);
        std::vector<FolderEntry> entries;
        std::vector<std::string> paths;
        // Without a folder part "." is listed, but the paths are still built from the empty
        // folder, so no "./" appears in them. A folder that cannot be read gives an empty list and
        // no report.
        if (!read_folder(folder.empty() ? "." : folder, entries).ok())
            return paths;
        for (const FolderEntry& entry : entries)
            if (entry.kind == EntryKind::file && entry.name.compare(0, start.size(), start) == 0)
                paths.push_back(folder + entry.name);
        return paths;
    }
};

// The lines of -v of one container, written at once so that containers
// repacked at the same time do not mix them.
void print_replaced(const std::string& path, const Repacked& repacked)
{
    static std::mutex printing;
    std::string lines;
    for (const ReplacedItem& item : repacked.replaced)
        lines += escape_for_terminal(path) + ": " + describe_replaced(item) + "\n";
    const std::lock_guard<std::mutex> lock(printing);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

RepackSettings settings_of(const Options& options)
{
    RepackSettings settings;
    settings.canvas = options.canvas;
    settings.recompress = options.recompress;
    // 0 in the options stands for no chosen level.
    settings.level = options.level != 0 ? options.level : DEFAULT_DEFLATE_LEVEL;
    return settings;
}

using Repack = Repacked (*)(ByteSpan, const std::string&, EditedFiles&, const RepackSettings&, ProblemLog&);

// Reads the container whole, repacks it, and writes it under its own name
// where something changed (or with --all).
bool repack_input(const OpenInput& input, Repack repack)
{
    ProblemLog problems(input.reporter);
    ByteBuffer original;
    // The read asks for exactly what remains, so coming up short is a failed read, not a truncated
    // container.
    if (const Error error = read_block(input.reader, input.reader.remaining(), original); error != Error::none) {
        problems.report({}, read_status(input.reader, error == Error::truncated ? Error::read_failed : error));
        return false;
    }
    DiskFiles files;
    const Repacked repacked =
        repack(original.span(), input.source_prefix, files, settings_of(input.options), problems);
    // Frees the input before the output is written; from here on only repacked may be used, not a
    // span of the original.
    original.reset();
    if (!repacked.writable)
        return false;
    if (input.options.verbose)
        print_replaced(input.path, repacked);
    if (!repacked.replaced.empty() || input.options.all) {
        // Puts what follows the stem of the input's path after the output prefix: with the stem
        // "a/ev01" of "a/ev01.hg3", ".hg3" is appended.
        const std::string path = input.prefix + input.path.substr(path_stem(input.path, false).size());
        problems.report({}, write_whole_file(input.output, path, {repacked.bytes.data(), repacked.bytes.size()}),
                        path);
    }
    // Unmatched files are reported without stopping the write, so an output can exist although
    // this returns false.
    return !problems.reported();
}

const char* const pack_folder_rule = "A folder stands for every %s below it, %s.\n";

} // namespace

Program rorerar_pack_program()
{
    // Static because the Program receives only the c_str() pointer, which must stay valid after
    // this function returns.
    static const std::string folder_rule = format_string(pack_folder_rule, "HG-3 and HG-2 file", "whatever its name");
    Program program{"rorerar-pack: puts edited pictures and files back into HG-3 and HG-2 containers\n",
                    "rorerar-pack",
                    "-o <dir> <input.hg3>",
                    [](const OpenInput& input) { return repack_input(input, repack_container); },
                    is_container_file,
                    folder_rule.c_str()};
    program.repacks = true;
    program.takes_canvas = true;
    program.edits_outputs_of = "rorerar";
    program.verb = "repack";
    program.empty_folder_phrase = "no HG-3 or HG-2 file in this folder";
    return program;
}

Program zadero_pack_program()
{
    static const std::string folder_rule =
        format_string(pack_folder_rule, "file", "whose name ends in \".zt\", in any case");
    Program program{"zadero-pack: puts edited files back into ZT archives\n",
                    "zadero-pack",
                    "-o <dir> <input.zt>",
                    [](const OpenInput& input) { return repack_input(input, repack_archive); },
                    is_archive_name,
                    folder_rule.c_str()};
    program.repacks = true;
    program.edits_outputs_of = "zadero";
    program.verb = "repack";
    program.empty_folder_phrase = "no .zt archive in this folder";
    return program;
}

} // namespace kit
