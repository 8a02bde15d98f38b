#include "common/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "common/strings.h"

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

// A name for a temporary file in folder that no other run is likely to
// pick; creating it with O_EXCL makes sure that it is new.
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
    std::string name = folder + ".kit";
    for (int i = 0; i < 8; ++i, bits /= 36)
        name += letters_in_names[bits % 36];
    return name;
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
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(to.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        error = GetLastError();
        SetFileAttributesA(to.c_str(), attributes);
    }
    return errno_of(error);
}
#else
// Renaming over an existing file makes ext4 write the new file's data out
// at once (its auto_da_alloc, for programs that replace files without
// fsync): for a large picture that costs the run about as long again as
// writing it. Exchanging the two names and removing the old file under the
// temporary one replaces the output just as atomically and leaves the
// writing to the system's own pace. A folder under the output's name,
// which unlink refuses, goes back, and the plain rename refuses it as
// before; where nothing has the name, the exchange fails and the plain
// rename gives the file its name.
int rename_over(const std::string& from, const std::string& to)
{
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(from.c_str()) == 0)
            return 0;
        ::renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_EXCHANGE);
    }
#endif
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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

} // namespace

FileIdentity identity_of_descriptor(int fd)
{
#ifdef _WIN32
    return fd >= 0 ? identity_of_handle(HANDLE(_get_osfhandle(fd))) : FileIdentity{};
#else
    struct stat info;
    return fd >= 0 && ::fstat(fd, &info) == 0 ? identity_of(info) : FileIdentity{};
#endif
}

FileIdentity identity_of_name(const std::string& path)
{
#ifdef _WIN32
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const FileIdentity identity = identity_of_handle(handle);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return identity;
#else
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? identity_of(info) : FileIdentity{};
#endif
}

Status OutputFile::create(const std::string& output)
{
    discard();
    const std::string folder = folder_of(output);
#if defined(O_TMPFILE)
    // An unnamed file is given a name through its /proc link at the end.
    static const bool proc_links = ::access("/proc/self/fd", X_OK) == 0;
    if (unnamed_ && proc_links) {
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, OUTPUT_FILE_MODE);
        if (fd_ >= 0)
            return {};
        // Not made by this kernel or file system; a named file tells the
        // folder's own failures.
    }
#endif
    const int error = with_new_name(folder, name_, [&](const std::string& name) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, OUTPUT_FILE_MODE);
        return fd_ >= 0;
    });
    return error == 0 ? Status{} : Status{Error::open_failed, error};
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
    int name_error = 0;
#if defined(O_TMPFILE)
    if (write_error == 0 && name_.empty()) {
        const std::string link = format_string("/proc/self/fd/%d", fd_);
        name_error = with_new_name(folder_of(output), name_, [&](const std::string& name) {
            return ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
    }
#endif
    const int closed = ::close(fd_);
    fd_ = -1;
    if (write_error == 0 && closed != 0)
        write_error = errno;
    if (write_error == 0 && name_error == 0)
        name_error = rename_over(name_, output);
    if (write_error != 0 || name_error != 0) {
        discard();
        return write_error != 0 ? Status{Error::write_failed, write_error} : Status{Error::open_failed, name_error};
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
        ::unlink(name_.c_str());
    name_.clear();
}

} // namespace kit
