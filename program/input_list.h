// The inputs of one run, listed whole before anything is written: the
// arguments in their order, a folder standing for the files below it, each
// input with the prefix of its output names and, where two inputs would
// write the same output names or are the same file, which earlier one the
// later yields to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace kit {

// Whether a regular file found in a folder is an input of the program: by
// its name (zadero's ".zt") or by its first bytes (rorerar's magic).
using InputFilter = std::function<bool(const std::string& path, const std::string& name)>;

enum class EntryKind { file, folder, other };

struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// The entries of folder but "." and "..", in byte order of their names. A
// link to a file is a file; a link to a folder is neither. open_failed or
// read_failed, with errno, where the folder cannot be listed.
Status read_folder(const std::string& folder, std::vector<FolderEntry>& entries);

struct ListedInput {
    // The path to open: the argument, or folder/relative for a file found in a folder.
    std::string path;
    // Where its outputs go: the path without its extension, or under the
    // output folder its base name, or for a file found in a folder its
    // path below that folder, without the extension.
    std::string prefix;
    // The folder under which prefix lies, made before the first output
    // when missing; empty beside the input.
    std::string prefix_folder;
    // What prefix is below an output folder: the base name without its
    // extension, or for a file found in a folder its path below that folder.
    std::string stem_below_folder;
    // A folder that could not be listed (open_failed or read_failed of the
    // folder at path), told at its turn; the entry is then no input.
    Status listing_failure;
    // A folder given as an argument that holds no input of the program,
    // told at its turn; the entry is then no input.
    bool empty_folder = false;

    // Why an input yields to an earlier one (clashes_with, its index) and is
    // not converted at all.
    enum class Clash {
        none,
        same_prefix, // the same prefix, so the same output names
        same_file,   // the same file under another name (a link, another path)
        same_name,   // one output name that both would write (clashing_name)
    };
    static constexpr size_t no_clash = size_t(-1);
    Clash clash = Clash::none;
    size_t clashes_with = no_clash;
    std::string clashing_name;

    // The place of the prefix, as the file system tells places apart: the
    // identity of its folder (or of the nearest folder above it that
    // exists, and the names below that) and its base name.
    std::string place_folder;
    std::string place_base;

    // Whether it is converted: listed, and yielding to no other input.
    bool converted() const { return listing_failure.ok() && !empty_folder && clash == Clash::none; }
};

// Lists the inputs of the arguments. A folder stands for every regular
// file below it, and links to regular files, in byte order of the names
// at every level, for which take says yes; a link to a folder is not
// followed, so that no walk loops. Other entries are passed over without a
// word. output_dir empty: outputs beside each input. An input yields to an
// earlier one with the same prefix, or that is the same file.
std::vector<ListedInput> list_inputs(const std::vector<std::string>& arguments, const std::string& output_dir,
                                     const InputFilter& take);

// The prefix that the input would have with folder as the output folder
// (empty: beside the input): where the files of its outputs are looked for
// under another folder than the run's.
std::string prefix_under(const ListedInput& input, const std::string& folder);

// The name of the input's own kind of file among its outputs: its prefix
// and the input's extension, as a repacked container is named.
std::string repacked_name(const ListedInput& input);

// The output names, prefix included, that a walk over the input would
// write; none when it cannot be read (its turn tells why).
using OutputNamesOf = std::function<std::vector<std::string>(const ListedInput& input)>;

// Makes every input yield (same_name) that would write an output name that
// an earlier input writes, so that no name is written twice in a run,
// whatever the order in which the inputs run. Every output name is its
// input's prefix followed by "+" or ".", so only inputs whose base names in
// one folder begin one with the other can share a name: only their names
// are asked for.
void refuse_shared_output_names(std::vector<ListedInput>& inputs, const OutputNamesOf& names_of);

// Whether two prefixes name the same place, the way the file system
// compares names: "a//b" and "./a/b" are "a/b"; on Windows "\" is "/" and
// letters of either case are the same.
std::string comparable_prefix(const std::string& prefix);

// Makes folder and every missing folder above it, 0777 less the umask.
// Returns none, or open_failed with the errno (ENOTDIR where a file or a
// link that leads nowhere stands where a folder must be).
Status make_folders(const std::string& folder);

// Whether path names an existing entry that is not a folder (a file where
// the output folder should be, or a link that leads nowhere).
bool exists_but_not_folder(const std::string& path);

// The text that refuses an input that yields to an earlier one, such as
// "<later>: same output names as <earlier>; not converted".
std::string describe_clash(const ListedInput& later, const ListedInput& earlier);

} // namespace kit
