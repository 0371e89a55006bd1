#include "output/PosixFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "output/Descriptor.h"

namespace phugoid {

namespace {

// How often creating a file starts again when another instance replaced the name meanwhile.
constexpr int creationAttempts = 8;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the regular file that an O_PATH descriptor stands for, through /proc: the same file,
// whatever has taken its name since, so nothing but a regular file is ever opened.
int Reopen(int pathDescriptor, int flags)
{
    const std::string self = "/proc/self/fd/" + std::to_string(pathDescriptor);
    return open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
}

// Whether the name still leads to the file open as `descriptor` (links not followed).
bool NameLeadsTo(const PosixFileSystem::Location& where, int descriptor)
{
    struct stat named;
    struct stat opened;
    return fstatat(where.folder, where.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(descriptor, &opened) == 0 && SameInode(named, opened);
}

// The regular file that a name leads to (through links), opened and locked; -1 when the name
// leads to no regular file that can be opened, or, with `held` set, when another instance holds
// the file open.
int LockTarget(const PosixFileSystem::Location& where, bool& held)
{
    const Descriptor target(openat(where.folder, where.name.c_str(), O_PATH | O_CLOEXEC));
    struct stat status;
    if (!target || fstat(target.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    Descriptor file(Reopen(target.Get(), O_RDONLY | O_NONBLOCK));
    if (!file)
        file = Descriptor(Reopen(target.Get(), O_WRONLY | O_NONBLOCK));
    if (!file)
        return -1;
    held = !TakeFileLock(file.Get());
    return held ? -1 : file.Release();
}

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

PosixFileSystem::PosixFileSystem(const std::map<char, std::string>& folders)
{
    for (const auto& [letter, folder] : folders) {
        const int descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0)
            drives[letter] = descriptor;
    }
}

PosixFileSystem PosixFileSystem::AtWorkingDirectory() { return PosixFileSystem({{'D', "."}}); }

PosixFileSystem::~PosixFileSystem()
{
    for (const auto& [letter, descriptor] : drives)
        close(descriptor);
}

PosixFileSystem::PosixFileSystem(PosixFileSystem&& other) noexcept : drives(std::move(other.drives))
{
    other.drives.clear();
}

std::optional<PosixFileSystem::Location> PosixFileSystem::Locate(const std::string& path) const
{
    if (path.size() < 2 || !IsDriveLetter(path[0]) || path[1] != ':')
        return Location{AT_FDCWD, path};
    const auto drive = drives.find(UpperCase(path[0]));
    if (drive == drives.end())
        return std::nullopt;
    std::string name = path.substr(2);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    while (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    return Location{drive->second, name.empty() ? "." : name};
}

int PosixFileSystem::Keep(const std::string& path, const std::string& keptPath)
{
    const std::optional<Location> where = Locate(path);
    const std::optional<Location> kept = Locate(keptPath);
    if (!where || !kept)
        return invalidFilename;
    struct stat named;
    if (fstatat(where->folder, where->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_size == 0)
        return 0;
    // Held until the file has its new name, so that no instance takes it meanwhile.
    bool held = false;
    const Descriptor locked(LockTarget(*where, held));
    if (held || (locked && !NameLeadsTo(*where, locked.Get())))
        return sharingViolation;
    // Nor is a file that an instance holds under the kept name replaced.
    const Descriptor keptLocked(LockTarget(*kept, held));
    if (held)
        return sharingViolation;
    return renameat(where->folder, where->name.c_str(), kept->folder, kept->name.c_str()) == 0
               ? 0
               : WindowsErrorCode(errno);
}

int PosixFileSystem::Delete(const std::string& path)
{
    const std::optional<Location> where = Locate(path);
    if (!where)
        return invalidFilename;
    struct stat named;
    if (fstatat(where->folder, where->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return WindowsErrorCode(errno);
    if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        return accessDenied;
    // A file that an instance holds open is not deleted, under its own name or through a link to
    // it. The lock that finds this out is kept until the name is gone, so that no instance takes
    // the file meanwhile.
    bool held = false;
    const Descriptor locked(LockTarget(*where, held));
    if (held)
        return sharingViolation;
    // Another instance may have replaced the file under this name before the lock: not ours to
    // delete then.
    if (locked && S_ISREG(named.st_mode) && !NameLeadsTo(*where, locked.Get()))
        return sharingViolation;
    return unlinkat(where->folder, where->name.c_str(), 0) == 0 ? 0 : WindowsErrorCode(errno);
}

int PosixFileSystem::Create(const std::string& path, Handle& handle)
{
    const std::optional<Location> where = Locate(path);
    if (!where)
        return invalidFilename;
    const char* name = where->name.c_str();
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        // What bears the name now, without following a link or opening it.
        Descriptor existing(openat(where->folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        Descriptor file(-1);
        if (existing) {
            struct stat status;
            if (fstat(existing.Get(), &status) != 0)
                return WindowsErrorCode(errno);
            if (S_ISLNK(status.st_mode)) {
                // Left by a failed deletion: refused, and held when it leads to a held file.
                bool held = false;
                const Descriptor target(LockTarget(*where, held));
                return held ? sharingViolation : accessDenied;
            }
            if (!S_ISREG(status.st_mode))
                return accessDenied;
            file = Descriptor(Reopen(existing.Get(), O_WRONLY));
        } else if (errno == ENOENT) {
            file = Descriptor(openat(where->folder, name,
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            if (!file && errno == EEXIST)
                continue;  // made meanwhile: look again
        }
        if (!file)
            return WindowsErrorCode(errno);
        if (!TakeFileLock(file.Get()))
            return sharingViolation;
        // Before the lock, another instance may have deleted this file and made a new one.
        if (!NameLeadsTo(*where, file.Get()))
            continue;
        if (ftruncate(file.Get(), 0) != 0)
            return WindowsErrorCode(errno);
        handle = file.Release();
        return 0;
    }
    return sharingViolation;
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

namespace {

// The folder and name where a chain of symbolic links ends, and the file there if there is one.
struct LinkEnd {
    std::optional<struct stat> file;
    std::optional<struct stat> folder;
    std::string name;  // the last component
};

LinkEnd FollowLinks(const PosixFileSystem::Location& where)
{
    std::string name = where.name;
    // As many links as the system itself follows.
    for (int link = 0; link < 40; ++link) {
        struct stat status;
        if (fstatat(where.folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(status.st_mode))
            break;
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlinkat(where.folder, name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            break;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = name.rfind('/');
        name = target.starts_with('/') || slash == std::string::npos
                   ? target
                   : name.substr(0, slash + 1) + target;
    }
    LinkEnd end;
    struct stat status;
    if (fstatat(where.folder, name.c_str(), &status, 0) == 0)
        end.file = status;
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    end.name = slash == std::string::npos ? name : name.substr(slash + 1);
    if (fstatat(where.folder, folder.c_str(), &status, 0) == 0)
        end.folder = status;
    return end;
}

}  // namespace

bool SameFile(const PosixFileSystem::Location& first, const PosixFileSystem::Location& second)
{
    const LinkEnd a = FollowLinks(first);
    const LinkEnd b = FollowLinks(second);
    if (a.file && b.file)
        return SameInode(*a.file, *b.file);
    return a.folder && b.folder && SameInode(*a.folder, *b.folder) && a.name == b.name;
}

}  // namespace phugoid
