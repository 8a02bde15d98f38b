#include "output/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>

#include "base/utf16.h"
#else
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "base/strings.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace kit {

#ifdef _WIN32
const int OUTPUT_FILE_MODE = _S_IREAD | _S_IWRITE;
#else
const int OUTPUT_FILE_MODE = S_IRUSR | S_IWUSR;
#endif

namespace {

#ifdef KIT_OUTPUT_FILE_STEPS
// Built into the tests' own copy of a program only: before each step of
// putting an output in place, the program writes the step's name and a
// newline to the descriptor W and waits for a byte on the descriptor R,
// both given as "R,W" in KIT_OUTPUT_FILE_STEPS, so that a test can look
// at the folder at that moment, or kill the program there.
void output_file_step(const char* name)
{
    static int from_test = -1, to_test = -1;
    static const bool stepped = [] {
        const char* fds = std::getenv("KIT_OUTPUT_FILE_STEPS");
        return fds && std::sscanf(fds, "%d,%d", &from_test, &to_test) == 2;
    }();
    if (!stepped)
        return;
    const std::string line = std::string(name) + "\n";
    char go;
    if (::write(to_test, line.data(), line.size()) != ssize_t(line.size()) || ::read(from_test, &go, 1) != 1)
        std::abort();
}

// With KIT_OUTPUT_FILE_NAMED set, the files are named from the start, as
// where the file system cannot make unnamed ones; with
// KIT_OUTPUT_FILE_CLOSE_FAILS set, closing a complete output fails with EIO
// after the file is closed, as a network file system can report a write
// that failed.
bool named_files_forced() { return std::getenv("KIT_OUTPUT_FILE_NAMED") != nullptr; }

int close_output(int fd)
{
    const int closed = ::close(fd);
    if (closed != 0 || !std::getenv("KIT_OUTPUT_FILE_CLOSE_FAILS"))
        return closed;
    errno = EIO;
    return -1;
}
#else
inline void output_file_step(const char*) {}
constexpr bool named_files_forced() { return false; }
inline int close_output(int fd) { return ::close(fd); }
#endif

// The folder part of path, with its last separator; empty for a bare name.
std::string folder_of(const std::string& path)
{
#ifdef _WIN32
    size_t end = path.find_last_of("/\\");
    if (end == std::string::npos && path.size() >= 2 && path[1] == ':')
        end = 1; // "C:name", in the current folder of drive C
#else
    const size_t end = path.find_last_of('/');
#endif
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// Lower case only: Windows does not tell case apart in names.
const char letters_in_names[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char temporary_name_start[] = ".kit";
constexpr size_t temporary_name_letters = 8;

// A temporary name: ".kit", the process's number, "-" and 8 letters or
// digits, such as ".kit4711-0k3x9a2b". The number tells a later run whether
// the file's run is still alive (remove_stale_temporaries); the letters keep
// the runs' threads apart, and creating the file with O_EXCL makes sure
// that it is new.
std::string temporary_name(const std::string& folder)
{
    // One sequence for the whole process, shared by the threads of a run
    // that converts several inputs at once.
    static std::atomic<uint64_t> state{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                       (uint64_t(::getpid()) << 32) ^ uint64_t(uintptr_t(&letters_in_names))};
    // splitmix64
    constexpr uint64_t step = 0x9E3779B97F4A7C15u;
    uint64_t bits = state.fetch_add(step) + step;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    bits ^= bits >> 31;
    std::string name = folder + temporary_name_start + std::to_string(uint64_t(::getpid())) + "-";
    for (size_t i = 0; i < temporary_name_letters; ++i, bits /= 36)
        name += letters_in_names[bits % 36];
    return name;
}

// The process number of a temporary name of the kit's, or 0 when the name
// is none.
uint64_t process_of_temporary(const std::string& name)
{
    const size_t start = sizeof temporary_name_start - 1;
    if (name.compare(0, start, temporary_name_start) != 0)
        return 0;
    uint64_t process = 0;
    size_t at = start;
    for (; at < name.size() && at < start + 10 && name[at] >= '0' && name[at] <= '9'; ++at)
        process = process * 10 + uint64_t(name[at] - '0');
    if (at == start || at >= name.size() || name[at] != '-' || name.size() - at - 1 != temporary_name_letters)
        return 0;
    for (++at; at < name.size(); ++at)
        if (name[at] == 0 || !std::strchr(letters_in_names, name[at]))
            return 0;
    return process;
}

// Tries names until one is new; returns 0 or the errno of the last try.
template <typename Create>
int with_new_name(const std::string& folder, std::string& name, Create create)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < 64 && error == EEXIST; ++attempt) {
        name = temporary_name(folder);
        error = create(name) ? 0 : errno;
    }
    if (error != 0)
        name.clear();
    return error;
}

// What the look before putting an output in place finds under its name.
enum class Occupant { nothing, folder, other };
// Each platform's look_at(path, occupant) returns 0 and what is there (a
// link is itself, not its target), or the errno of a look that failed, such
// as for a name too long.

#ifdef _WIN32
// The errno that the Windows runtime gives for a system error code.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    default: return EINVAL;
    }
}

FileIdentity identity_of_handle(HANDLE handle)
{
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info)) {
        identity.known = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return identity;
}

// rename() of the Windows runtime refuses an existing target; MoveFileEx
// replaces it, and a read-only one too once its attribute is cleared.
// Returns 0 or an errno, the same as Linux gives for a folder in the way.
int rename_over(const std::string& from, const std::string& to)
{
    const std::wstring wide_from = wide_of(from), wide_to = wide_of(to);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide_to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide_to.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        error = GetLastError();
        SetFileAttributesW(wide_to.c_str(), attributes);
    }
    return errno_of(error);
}

int rename_to_new(const std::string& from, const std::string& to) { return rename_over(from, to); }

// Paths are UTF-8, which the wide functions take as UTF-16.
int open_new_file(const std::string& path)
{
    return ::_wopen(wide_of(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, OUTPUT_FILE_MODE);
}

void remove_file(const std::string& path) { ::_wunlink(wide_of(path).c_str()); }

int look_at(const std::string& path, Occupant& occupant)
{
    const DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        occupant = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Occupant::folder : Occupant::other;
        return 0;
    }
    occupant = Occupant::nothing;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);
}
#else
// Renaming over an existing file makes ext4 write the new file's data out
// at once (its auto_da_alloc, for programs that replace files without
// fsync): for a large picture that costs the run about as long again as
// writing it. Exchanging the two names and removing the old file under the
// temporary one replaces the output just as atomically and leaves the
// writing to the system's own pace. Only files and links are exchanged
// (finish looks first): a folder is never moved, not even for a moment.
// A file system that cannot exchange, or a name that went away since the
// look, gets the plain rename.
int rename_over(const std::string& from, const std::string& to)
{
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        output_file_step("exchanged");
        if (::unlink(from.c_str()) == 0)
            return 0;
        // Only a folder that came under the name since the look refuses
        // unlink; it goes back, and the plain rename refuses it.
        ::renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_EXCHANGE);
    }
#endif
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Gives the named file from the name to, where nothing was at the look.
int rename_to_new(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int open_new_file(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, OUTPUT_FILE_MODE);
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

int look_at(const std::string& path, Occupant& occupant)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        occupant = S_ISDIR(info.st_mode) ? Occupant::folder : Occupant::other;
        return 0;
    }
    occupant = Occupant::nothing;
    return errno == ENOENT ? 0 : errno;
}

FileIdentity identity_of(const struct stat& info)
{
    FileIdentity identity;
    identity.known = true;
    identity.volume = uint64_t(info.st_dev);
    identity.index = uint64_t(info.st_ino);
    return identity;
}
#endif

// Whether the process of that number still runs: then its temporary files
// may still be written. A process that this one may not signal runs too.
bool process_alive(uint64_t process)
{
#ifdef _WIN32
    const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(process));
    if (!handle)
        return process > UINT32_MAX ? false : GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool alive = !GetExitCodeProcess(handle, &code) || code == STILL_ACTIVE;
    CloseHandle(handle);
    return alive;
#else
    if (process > uint64_t(std::numeric_limits<pid_t>::max()))
        return false;
    return ::kill(pid_t(process), 0) == 0 || errno == EPERM;
#endif
}

// The folders swept in this process, each once.
bool first_time_in(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> lock(mutex);
    return swept.insert(folder).second;
}

} // namespace

void remove_stale_temporaries(const std::string& folder)
{
#ifdef _WIN32
    const std::string pattern = (folder.empty() ? std::string() : folder) + temporary_name_start + "*";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide_of(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string name = utf8_of(reinterpret_cast<const char16_t*>(found.cFileName),
                                         std::char_traits<wchar_t>::length(found.cFileName));
        const uint64_t process = process_of_temporary(name);
        if (process != 0 && !process_alive(process))
            ::_wunlink(wide_of(folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
#else
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return;
    const int fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const uint64_t process = process_of_temporary(entry->d_name);
        if (process == 0 || process_alive(process))
            continue;
        struct stat info;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(listing);
#endif
}

FileIdentity identity_of_descriptor(int fd)
{
#ifdef _WIN32
    return fd >= 0 ? identity_of_handle(HANDLE(_get_osfhandle(fd))) : FileIdentity{};
#else
    struct stat info;
    return fd >= 0 && ::fstat(fd, &info) == 0 ? identity_of(info) : FileIdentity{};
#endif
}

#ifdef _WIN32
namespace {
FileIdentity identity_of_path(const std::string& path, DWORD flags)
{
    const HANDLE handle = CreateFileW(wide_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    const FileIdentity identity = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identity;
}
} // namespace
#endif

FileIdentity identity_of_file(const std::string& path)
{
#ifdef _WIN32
    return identity_of_path(path, 0);
#else
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? identity_of(info) : FileIdentity{};
#endif
}

FileIdentity identity_of_name(const std::string& path)
{
#ifdef _WIN32
    return identity_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT);
#else
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? identity_of(info) : FileIdentity{};
#endif
}

Status OutputFile::create(const std::string& output)
{
    discard();
    const std::string folder = folder_of(output);
    if (first_time_in(folder))
        remove_stale_temporaries(folder);
#if defined(O_TMPFILE)
    // An unnamed file is given a name through its /proc link at the end.
    static const bool proc_links = ::access("/proc/self/fd", X_OK) == 0;
    if (unnamed_ && proc_links && !named_files_forced()) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, OUTPUT_FILE_MODE);
        if (fd_ >= 0) {
            output_file_step("created");
            return {};
        }
        // Not made by this kernel or file system; a named file tells the
        // folder's own failures.
    }
#endif
    const int error = with_new_name(folder, name_, [&](const std::string& name) {
        fd_ = open_new_file(name);
        return fd_ >= 0;
    });
    if (error != 0)
        return {Error::open_failed, error};
    output_file_step("created");
    return {};
}

void OutputFile::reserve(uint64_t size)
{
    // Small files gain nothing worth a system call.
    constexpr uint64_t worth_reserving = uint64_t(1) << 20;
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (fd_ < 0 || size < worth_reserving || size > uint64_t(INT64_MAX))
        return;
    // tmpfs would fill the reserved pages with zeros before they are
    // written, which costs more than it saves.
    struct statfs volume;
    if (::fstatfs(fd_, &volume) != 0 || volume.f_type == TMPFS_MAGIC)
        return;
    ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
#else
    (void)size;
    (void)worth_reserving;
#endif
}

Status OutputFile::finish(int write_error, const std::string& output)
{
    if (write_error != 0) {
        discard();
        return {Error::write_failed, write_error};
    }
    output_file_step("written");
    // The look at the name: a folder stays where it is, a new output needs
    // no temporary name, and a name the system refuses shows here.
    Occupant occupant = Occupant::nothing;
    if (const int error = look_at(output, occupant); error != 0 || occupant == Occupant::folder) {
        discard();
        return {Error::open_failed, error != 0 ? error : EISDIR};
    }
    output_file_step("looked");
#if defined(O_TMPFILE)
    if (name_.empty()) {
        const std::string link = format_string("/proc/self/fd/%d", fd_);
        if (occupant == Occupant::nothing) {
            if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, output.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                output_file_step("linked");
                const int closed = close_output(fd_);
                fd_ = -1;
                if (closed == 0)
                    return {};
                const int error = errno;
                ::unlink(output.c_str());
                return {Error::write_failed, error};
            }
            if (errno != EEXIST) {
                const int error = errno;
                discard();
                return {Error::open_failed, error};
            }
            occupant = Occupant::other; // taken since the look: replaced as any other
        }
        const int error = with_new_name(folder_of(output), name_, [&](const std::string& name) {
            return ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (error != 0) {
            discard();
            return {Error::open_failed, error};
        }
        output_file_step("named");
    }
#endif
    const int closed = close_output(fd_);
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        discard();
        return {Error::write_failed, error};
    }
    output_file_step("closed");
    // Once the file is complete, a failure to put it in place is one of the
    // name: replace_failed where a file or link was there to be replaced
    // (another user's in a sticky folder, or one that Windows keeps open),
    // open_failed where the name was free or a folder came under it.
    const bool replacing = occupant == Occupant::other;
    const int error = replacing ? rename_over(name_, output) : rename_to_new(name_, output);
    if (error != 0) {
        discard();
        return {replacing && error != EISDIR ? Error::replace_failed : Error::open_failed, error};
    }
    name_.clear();
    return {};
}

void OutputFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!name_.empty())
        remove_file(name_);
    name_.clear();
}

} // namespace kit
