#include "output/PosixFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace phugoid {

namespace {

constexpr int invalidFilename = 3;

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
    case EDQUOT: return 112;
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
    return unlink(native->c_str()) == 0 ? 0 : WindowsErrorCode(errno);
}

int PosixFileSystem::Create(const std::string& path, Handle& handle)
{
    const std::optional<std::string> native = NativePath(path);
    if (!native)
        return invalidFilename;
    const int descriptor = open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return WindowsErrorCode(errno);
    handle = descriptor;
    return 0;
}

int PosixFileSystem::Write(Handle handle, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(handle, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return WindowsErrorCode(errno);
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
