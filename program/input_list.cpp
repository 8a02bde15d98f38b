/*
 * Expands arguments into an ordered list of inputs with their output prefixes, and settles which
 * of them would collide before any is converted. Lister walks the folders and fills the list;
 * list_inputs then gives each converted input a place, made of its output folder's key and its
 * base name, and marks a later input that repeats a place or a file. refuse_shared_output_names
 * compares full output names and relies on those places, so it has to run after list_inputs.
 * Clashes refer to other inputs by index, so the list must keep its order from then on.
 */
#include "program/input_list.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>

#include "base/utf16.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/strings.h"
#include "output/output_file.h"

namespace kit {

namespace {

#ifdef _WIN32
constexpr char separator = '\\';
bool is_separator(char c) { return c == '/' || c == '\\'; }
#else
constexpr char separator = '/';
bool is_separator(char c) { return c == '/'; }
#endif

// An empty folder gives the bare name, which is how the relative paths in walk begin, and a
// separator already at the end is not doubled.
std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (is_separator(folder.back()))
        return folder + name;
    return folder + separator + name;
}

// The folder part of a path, without its last separator; empty for a bare name.
std::string parent_of(const std::string& path)
{
    // "a//b" gives "a". The second loop stops at one character, so "/b" gives "/" and not the
    // empty path, which stands for the current folder. "/" is its own parent, and the recursions
    // in folder_key and make_folders end on that.
    size_t end = path.size();
    while (end > 0 && !is_separator(path[end - 1]))
        --end;
    while (end > 1 && is_separator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

} // namespace

// After open_failed the entries are empty. After read_failed they hold the names read up to the
// error, not yet sorted, and walk still goes through them.
Status read_folder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    entries.clear();
#ifdef _WIN32
    // Paths are UTF-8 inside the kit, names UTF-16 on Windows.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide_of(join(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing matched "*", as in the root of an empty drive, which has not even "." and "..".
        // That is an empty folder, not a failure.
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        return {Error::open_failed, error == ERROR_ACCESS_DENIED ? EACCES : ENOENT};
    }
    do {
        const std::string name = utf8_of(reinterpret_cast<const char16_t*>(found.cFileName),
                                         std::char_traits<wchar_t>::length(found.cFileName));
        if (name == "." || name == "..")
            continue;
        const DWORD attributes = found.dwFileAttributes;
        // A folder that is a reparse point, such as a junction or a link, becomes other, so walk
        // does not go into it and cannot circle through a link to a folder above.
        const EntryKind kind = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                                   ? ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::other : EntryKind::folder)
                                   : ((attributes & FILE_ATTRIBUTE_DEVICE) ? EntryKind::other : EntryKind::file);
        entries.push_back({name, kind});
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may set an error of its own.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
        return {Error::read_failed, EIO};
#else
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return {Error::open_failed, errno};
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each time because the fstatat calls below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const int fd = ::dirfd(listing);
        EntryKind kind = EntryKind::other;
        // The first look does not follow links, so a link to a folder stays other and walk cannot
        // circle through it. A link to a regular file counts as a file after the second look. An
        // entry whose status cannot be read stays other as well.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(info.st_mode))
                kind = EntryKind::folder;
            else if (S_ISREG(info.st_mode))
                kind = EntryKind::file;
            else if (S_ISLNK(info.st_mode) && ::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
                kind = EntryKind::file;
        }
        entries.push_back({name, kind});
    }
    // Saved before closedir, which may change errno.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        return {Error::read_failed, error};
#endif
    // The system gives names in no promised order. Sorting by bytes makes the list, and with it
    // the input that wins a clash, the same on each run over the same folder.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return {};
}

namespace {

#ifdef _WIN32
using FileStatus = struct _stati64;
int status_of(const std::string& path, FileStatus& info) { return ::_wstati64(wide_of(path).c_str(), &info); }
int make_folder(const std::string& path) { return ::_wmkdir(wide_of(path).c_str()); }
#else
using FileStatus = struct stat;
int status_of(const std::string& path, FileStatus& info) { return ::stat(path.c_str(), &info); }
// The process's umask takes its bits away from 0777.
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777); }
#endif

bool is_folder(const std::string& path)
{
    FileStatus info;
    return status_of(path, info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps references to the output folder, the filter and the list, so all three have to outlive it.
// The filter is asked only about files found in a folder; a file named as an argument is listed
// without it.
class Lister {
public:
    Lister(const std::string& output_dir, const InputFilter& take, std::vector<ListedInput>& inputs)
        : output_dir_(output_dir), take_(take), inputs_(inputs)
    {
    }

    // A path that does not exist is not a folder, so it is listed like a file and no error is told
    // here.
    void add_argument(const std::string& argument)
    {
        if (is_folder(argument)) {
            // An entry for a failed listing also makes the list grow, so a folder that could not
            // be read is not called empty as well.
            const size_t before = inputs_.size();
            walk(argument, {});
            if (inputs_.size() == before) {
                ListedInput empty;
                empty.path = argument;
                empty.empty_folder = true;
                inputs_.push_back(std::move(empty));
            }
            return;
        }
        ListedInput input;
        input.path = argument;
        input.stem_below_folder = path_stem(argument, true);
        if (output_dir_.empty()) {
            input.prefix = path_stem(argument, false);
        } else {
            input.prefix = join(output_dir_, input.stem_below_folder);
            input.prefix_folder = output_dir_;
        }
        inputs_.push_back(std::move(input));
    }

private:
    // Lists the folder at path, which lies at relative below the argument.
    void walk(const std::string& path, const std::string& relative)
    {
        std::vector<FolderEntry> entries;
        if (const Status status = read_folder(path, entries); !status.ok()) {
            ListedInput failed;
            failed.path = path;
            failed.listing_failure = status;
            inputs_.push_back(std::move(failed));
            // With read_failed the loop goes on, so one folder can add both a failure and the
            // inputs found before it.
            if (status.error == Error::open_failed)
                return;
        }
        for (const FolderEntry& entry : entries) {
            const std::string entry_path = join(path, entry.name);
            // Keeps the subfolders below the argument: for the argument "in", the file "in/a/b" is
            // at "a/b", and its prefix lies under "a" in the output folder.
            const std::string entry_relative = join(relative, entry.name);
            if (entry.kind == EntryKind::folder) {
                walk(entry_path, entry_relative);
                continue;
            }
            if (entry.kind != EntryKind::file || !take_(entry_path, entry.name))
                continue;
            ListedInput input;
            input.path = entry_path;
            input.stem_below_folder = path_stem(entry_relative, false);
            if (output_dir_.empty()) {
                input.prefix = path_stem(entry_path, false);
            } else {
                input.prefix = join(output_dir_, input.stem_below_folder);
                // The subfolder of this very input, not the output folder as a whole. It stays
                // empty when outputs go beside the inputs.
                input.prefix_folder = parent_of(input.prefix);
            }
            inputs_.push_back(std::move(input));
        }
    }

    const std::string& output_dir_;
    const InputFilter& take_;
    std::vector<ListedInput>& inputs_;
};

} // namespace

namespace {

// The last part of a path, without the separators after it.
std::string base_of(const std::string& path)
{
    // Separators at the end are dropped first, so "a/b/" gives "b"; a path of separators alone
    // gives an empty name.
    size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !is_separator(path[start - 1]))
        --start;
    return path.substr(start, end - start);
}

// The colon keeps volume 1 with index 23 apart from volume 12 with index 3.
std::string identity_text(const FileIdentity& identity)
{
    return std::to_string(identity.volume) + ":" + std::to_string(identity.index);
}

// The places of the prefixes, each folder looked up once: two folders are
// one place when they are one folder (a link to a folder, another path),
// and a folder that does not exist yet is the nearest one above it that
// does, followed by the names below it.
class Places {
public:
    void place(ListedInput& input)
    {
        input.place_folder = folder_key(parent_of(input.prefix));
        // A prefix that ends in a separator names a file without a base
        // name, which stays apart from the folder's own prefix.
        input.place_base = !input.prefix.empty() && is_separator(input.prefix.back())
                               ? std::string("/")
                               : comparable_prefix(base_of(input.prefix));
    }

private:
    // When "out" exists and "out/a/b" does not, the key is the identity of "out" followed by
    // "/a/b". The recursion ends at a folder that is found, at the empty path or at a path that is
    // its own parent. The returned reference stays good while others are added, since a std::map
    // does not move its elements.
    const std::string& folder_key(const std::string& folder)
    {
        const auto known = keys_.find(folder);
        if (known != keys_.end())
            return known->second;
        std::string key;
        const FileIdentity identity = identity_of_file(folder.empty() ? "." : folder);
        const std::string parent = parent_of(folder);
        if (identity.known)
            key = identity_text(identity);
        else if (folder.empty() || parent == folder)
            key = comparable_prefix(folder);
        else
            key = folder_key(parent) + "/" + comparable_prefix(base_of(folder));
        return keys_.emplace(folder, std::move(key)).first->second;
    }

    std::map<std::string, std::string> keys_;
};

} // namespace

// Gives the prefix that Lister would have set with folder as the output folder, so another tree is
// addressed with the same layout.
std::string prefix_under(const ListedInput& input, const std::string& folder)
{
    return folder.empty() ? path_stem(input.path, false) : join(folder, input.stem_below_folder);
}

// Puts back what path_stem left off the end of the path. Without an output folder the prefix is
// that same stem, so the name is the input's own path.
std::string repacked_name(const ListedInput& input)
{
    return input.prefix + input.path.substr(path_stem(input.path, false).size());
}

std::vector<ListedInput> list_inputs(const std::vector<std::string>& arguments, const std::string& output_dir,
                                     const InputFilter& take)
{
    std::vector<ListedInput> inputs;
    Lister lister(output_dir, take, inputs);
    for (const std::string& argument : arguments)
        lister.add_argument(argument);

    // Decided before any input starts, so that however many run at once,
    // the same input wins.
    Places places;
    std::map<std::pair<std::string, std::string>, size_t> prefix_owners;
    std::map<std::string, size_t> file_owners;
    for (size_t i = 0; i < inputs.size(); ++i) {
        ListedInput& input = inputs[i];
        if (!input.converted())
            continue;
        places.place(input);
        // emplace leaves an existing entry alone, so the owner is the first input at that place:
        // when inputs 0 and 2 share one, 2 is marked as clashing with 0.
        const auto [prefix_owner, new_prefix] = prefix_owners.emplace(std::pair(input.place_folder, input.place_base), i);
        if (!new_prefix) {
            input.clash = ListedInput::Clash::same_prefix;
            input.clashes_with = prefix_owner->second;
            // Leaves before the file is noted, so an input that is not converted does not become
            // the owner of its file and turn away a later path to it.
            continue;
        }
        const FileIdentity file = identity_of_file(input.path);
        // Without an identity there is nothing to compare, so the input stays in the list
        // unmarked.
        if (!file.known)
            continue;
        const auto [file_owner, new_file] = file_owners.emplace(identity_text(file), i);
        if (!new_file) {
            input.clash = ListedInput::Clash::same_file;
            input.clashes_with = file_owner->second;
        }
    }
    return inputs;
}

// Two inputs of one folder can form the same full name only when one base name begins the other:
// "a" with "bc" added and "ab" with "c" added are both "abc". Only such inputs are passed to
// names_of.
void refuse_shared_output_names(std::vector<ListedInput>& inputs, const OutputNamesOf& names_of)
{
    // The inputs of each folder, by base name. In that order a base name
    // that begins others comes right before them, so the earlier names
    // that begin the current one are a chain, kept as a stack.
    std::map<std::string, std::vector<std::pair<std::string, size_t>>> folders;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].converted())
            folders[inputs[i].place_folder].emplace_back(inputs[i].place_base, i);
    const auto begins = [](const std::string& name, const std::string& start) {
        return name.compare(0, start.size(), start) == 0;
    };
    std::vector<size_t> asked;
    for (auto& [folder, bases] : folders) {
        std::sort(bases.begin(), bases.end());
        std::vector<const std::string*> beginning;
        for (size_t i = 0; i < bases.size(); ++i) {
            const std::string& base = bases[i].first;
            // With the names "a", "ab", "abc" and "b", the stack holds "a" and "ab" when "abc"
            // comes, and "b" empties it.
            while (!beginning.empty() && !begins(base, *beginning.back()))
                beginning.pop_back();
            // Looking at the next name alone is enough, since the names that begin with this one
            // follow it directly in sorted order.
            if (!beginning.empty() || (i + 1 < bases.size() && begins(bases[i + 1].first, base)))
                asked.push_back(bases[i].second);
            // Points into bases, which must not change until the loop over it ends.
            beginning.push_back(&base);
        }
    }
    // They were gathered by folder and base name; input order is needed again so that the earlier
    // input keeps a shared name.
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());

    // In input order, each input's names are taken by it unless one of
    // them is an earlier input's.
    std::map<std::string, size_t> owners;
    for (const size_t index : asked) {
        ListedInput& input = inputs[index];
        std::vector<std::string> keys;
        std::vector<std::string> names = names_of(input);
        for (std::string& name : names) {
            // The key below is built from what follows the prefix, so a name that does not begin
            // with it is passed over.
            if (name.compare(0, input.prefix.size(), input.prefix) != 0)
                continue;
            // Uses the place instead of the prefix as written, so two paths to one folder give the
            // same key.
            const std::string key =
                input.place_folder + "\n" + input.place_base + comparable_prefix(name.substr(input.prefix.size()));
            const auto owner = owners.find(key);
            if (owner != owners.end() && owner->second != index) {
                input.clash = ListedInput::Clash::same_name;
                input.clashes_with = owner->second;
                input.clashing_name = std::move(name);
                break;
            }
            keys.push_back(key);
        }
        if (input.clash != ListedInput::Clash::none)
            continue;
        // Claimed only after all the names proved free, so a refused input holds no name back from
        // later ones.
        for (std::string& key : keys)
            owners.emplace(std::move(key), index);
    }
}

// Makes different spellings of a path equal as text: "./a//b" becomes "a/b", and each separator
// becomes "/". A ".." is kept, because after a link to a folder it need not lead back to the part
// before it.
std::string comparable_prefix(const std::string& prefix)
{
    std::string result;
    // Keeps "/a" apart from the relative "a".
    if (!prefix.empty() && is_separator(prefix[0]))
        result = "/";
    size_t at = 0;
    while (at < prefix.size()) {
        size_t end = at;
        while (end < prefix.size() && !is_separator(prefix[end]))
            ++end;
        const std::string part = prefix.substr(at, end - at);
        if (!part.empty() && part != ".") {
            if (!result.empty() && result.back() != '/')
                result += '/';
            result += part;
        }
        at = end + 1;
    }
    // A prefix that ends in a separator names a file without a base name,
    // which stays apart from the folder's own prefix.
    if (!prefix.empty() && is_separator(prefix.back()) && (result.empty() || result.back() != '/'))
        result += '/';
#ifdef _WIN32
    // Windows compares names without regard to case, as its own lower case
    // of the UTF-16 names.
    std::wstring wide = wide_of(result);
    // Changes the characters in place and keeps their number, so the size stays right for the
    // conversion back.
    CharLowerBuffW(wide.data(), DWORD(wide.size()));
    result = utf8_of(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
#endif
    return result;
}

// Works from the top down: with only "out" there, "out/a/b" first makes "out/a" and then itself.
// An empty path needs nothing made.
Status make_folders(const std::string& folder)
{
    if (folder.empty() || is_folder(folder))
        return {};
    const std::string parent = parent_of(folder);
    if (!parent.empty() && parent != folder)
        if (const Status status = make_folders(parent); !status.ok())
            return status;
    const int made = make_folder(folder);
    // Read at once, since the is_folder call below may change errno.
    const int error = made != 0 ? errno : 0;
    // The folder may have appeared since the check above, made by another thread or process. That
    // counts as success, while something else under the name fails with ENOTDIR.
    if (made != 0 && error == EEXIST && !is_folder(folder))
        return {Error::open_failed, ENOTDIR};
    if (made != 0 && error != EEXIST)
        return {Error::open_failed, error};
    return {};
}

bool exists_but_not_folder(const std::string& path)
{
    FileStatus info;
    if (status_of(path, info) == 0)
        return !S_ISDIR(info.st_mode);
    // When no status can be had, the name itself is asked for, so a failed status alone does not
    // count as nothing being there.
    return identity_of_name(path).known;
}

// Expects as earlier the input that later.clashes_with points to.
std::string describe_clash(const ListedInput& later, const ListedInput& earlier)
{
    // Names of files may hold control characters, which would otherwise act on the terminal.
    const std::string shown_later = escape_for_terminal(later.path), shown_earlier = escape_for_terminal(earlier.path);
    switch (later.clash) {
    case ListedInput::Clash::same_file:
        return shown_later + ": the same file as " + shown_earlier + "; not converted";
    case ListedInput::Clash::same_name:
        return shown_later + ": same output name " + escape_for_terminal(later.clashing_name) + " as " + shown_earlier +
               "; not converted";
    case ListedInput::Clash::same_prefix:
    case ListedInput::Clash::none: break;
    }
    return shown_later + ": same output names as " + shown_earlier + "; not converted";
}

} // namespace kit
