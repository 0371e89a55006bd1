#include "output/PosixFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace phugoid {

namespace {

constexpr int invalidFilename = 3;
constexpr int accessDenied = 5;

// Only a regular file, or a symbolic link (the link itself), is ours to delete or replace: never
// a folder, a device, a FIFO or a socket that happens to bear the name.
bool IsOurs(const struct stat& status)
{
    return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int WindowsErrorCode(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR: return 5;
    case EMFILE:
    case ENFILE: return 4;
    case EROFS: return 19;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 112;
    case ENAMETOOLONG: return 206;
    case EBUSY:
    case ETXTBSY: return 32;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return 21;
    default: return 1117;
    }
}

PosixFileSystem::PosixFileSystem(std::map<char, std::string> drives) : drives(std::move(drives)) {}

PosixFileSystem PosixFileSystem::AtWorkingDirectory()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return PosixFileSystem({});
    return PosixFileSystem({{'D', folder.string()}});
}

std::optional<std::string> PosixFileSystem::NativePath(const std::string& path) const
{
    if (path.size() < 2 || !IsDriveLetter(path[0]) || path[1] != ':')
        return path;
    const auto drive = drives.find(UpperCase(path[0]));
    struct stat folder;
    if (drive == drives.end() || stat(drive->second.c_str(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode))
        return std::nullopt;
    std::string rest = path.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    std::string native = drive->second;
    if (rest.empty() || rest[0] != '/')
        native += '/';
    return native + rest;
}

int PosixFileSystem::Delete(const std::string& path)
{
    const std::optional<std::string> native = NativePath(path);
    if (!native)
        return invalidFilename;
    struct stat status;
    if (lstat(native->c_str(), &status) != 0)
        return WindowsErrorCode(errno);
    if (!IsOurs(status))
        return accessDenied;
    return unlink(native->c_str()) == 0 ? 0 : WindowsErrorCode(errno);
}

int PosixFileSystem::Create(const std::string& path, Handle& handle)
{
    const std::optional<std::string> native = NativePath(path);
    if (!native)
        return invalidFilename;
    struct stat status;
    if (lstat(native->c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return accessDenied;
    // Not through a link that appeared since, and not waiting for a FIFO's reader.
    const int descriptor = open(native->c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                0666);
    if (descriptor < 0)
        return errno == ELOOP || errno == ENXIO ? accessDenied : WindowsErrorCode(errno);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return accessDenied;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    handle = descriptor;
    return 0;
}

int PosixFileSystem::Write(Handle handle, const char* bytes, std::size_t count)
{
    // A block reaches the file whole or not at all: after a failure part-way, the file is cut
    // back to where the block began.
    const off_t blockStart = lseek(handle, 0, SEEK_CUR);
    while (count > 0) {
        const ssize_t written = write(handle, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int code = WindowsErrorCode(errno);
            if (blockStart >= 0 && ftruncate(handle, blockStart) == 0)
                lseek(handle, blockStart, SEEK_SET);
            return code;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int PosixFileSystem::Close(Handle handle)
{
    return close(handle) == 0 ? 0 : WindowsErrorCode(errno);
}

}  // namespace phugoid
