// The inputs of one run, listed whole before anything is written: the
// arguments in their order, a folder standing for the files below it, each
// input with the prefix of its output names and, where two inputs would
// write under the same prefix, which earlier one the later yields to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace kit {

// Whether a regular file found in a folder is an input of the program: by
// its name (zadero's ".zt") or by its first bytes (rorerar's magic).
using InputFilter = std::function<bool(const std::string& path, const std::string& name)>;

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
    // A folder that could not be listed (open_failed or read_failed of the
    // folder at path), told at its turn; the entry is then no input.
    Status listing_failure;
    // Set when an earlier input has the same prefix: that input's index,
    // and this one is not converted.
    static constexpr size_t no_clash = size_t(-1);
    size_t clashes_with = no_clash;
};

// Lists the inputs of the arguments. A folder stands for every regular
// file below it, and links to regular files, in byte order of the names
// at every level, for which take says yes; a link to a folder is not
// followed, so that no walk loops. Other entries are passed over without a
// word. output_dir empty: outputs beside each input.
std::vector<ListedInput> list_inputs(const std::vector<std::string>& arguments, const std::string& output_dir,
                                     const InputFilter& take);

// Whether two prefixes name the same place, the way the file system
// compares names: "a//b" and "./a/b" are "a/b"; on Windows "\" is "/" and
// letters of either case are the same.
std::string comparable_prefix(const std::string& prefix);

// Makes folder and every missing folder above it, 0777 less the umask.
// Returns none, or open_failed with the errno.
Status make_folders(const std::string& folder);

// Whether path names an existing entry that is not a folder (a file where
// the output folder should be).
bool exists_but_not_folder(const std::string& path);

// The text that refuses an input whose prefix an earlier input has:
// "<later>: same output names as <earlier>; not converted".
std::string describe_clash(const std::string& later, const std::string& earlier);

} // namespace kit
