#include "output/PosixFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

// A descriptor that is closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor(descriptor) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(descriptor, other.descriptor);
        return *this;
    }

    int Get() const { return descriptor; }
    explicit operator bool() const { return descriptor >= 0; }
    int Release() { return std::exchange(descriptor, -1); }
    void Reset()
    {
        if (descriptor >= 0)
            close(Release());
    }

private:
    int descriptor;
};

// The lock that an open coefficient file holds (an exclusive flock), taken without waiting: false
// when another descriptor holds it, of this program or another.
bool TakeFileLock(int descriptor) { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }

// openat(2) for writing, close-on-exec, never as the controlling terminal. An open of a FIFO
// waits for a reader: a stop request breaks it off, and once a stop is requested a FIFO is opened
// only where a reader is there already; otherwise -1 with errno EINTR.
int OpenForWriting(int folder, const char* name, int flags, mode_t mode = 0)
{
    for (;;) {
        const bool stopping = StopRequested();
        const int noWait = stopping ? O_NONBLOCK : 0;
        const int descriptor =
            openat(folder, name, flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | noWait, mode);
        if (descriptor >= 0) {
            if (stopping)
                fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
            return descriptor;
        }
        if (stopping && errno == ENXIO)  // a FIFO without a reader
            errno = EINTR;
        if (stopping || errno != EINTR)
            return -1;
        // Broken off by a signal: a stop is requested now, or the open starts again.
    }
}

// Whether a write of up to PIPE_BUF bytes would be taken at once.
bool WritableNow(int descriptor)
{
    pollfd writable{descriptor, POLLOUT, 0};
    return poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT);
}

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

// The names of new files beside `name`: ".NAME.DIGITS.part".
bool IsNewFileOf(const std::string& name, const char* entry)
{
    const std::string prefix = "." + name + ".";
    const std::string_view candidate(entry);
    if (!candidate.starts_with(prefix) || !candidate.ends_with(".part"))
        return false;
    const std::string_view digits =
        candidate.substr(prefix.size(), candidate.size() - prefix.size() - 5);
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the new files of `name` (in `folder`) that no writer holds any longer: each writer holds
// the lock of its new file from the moment the file has a name until it has taken the old one's
// place or has been removed, so a file whose lock can be taken was left by a writer that was
// killed.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* const entries = opendir(folder.empty() ? "." : folder.c_str());
    if (!entries)
        return;
    const int at = dirfd(entries);
    while (const dirent* entry = readdir(entries)) {
        if (!IsNewFileOf(name, entry->d_name))
            continue;
        const Descriptor leftover(
            openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat opened, named;
        if (leftover && fstat(leftover.Get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
            TakeFileLock(leftover.Get()) &&
            fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameInode(named, opened))
            unlinkat(at, entry->d_name, 0);
    }
    closedir(entries);
}

// A new file beside `final`, hidden, with a name of its own, as a new file is made (mode 0666
// less the umask), its lock held: made without a name and locked before it gets one, where the
// file system can (O_TMPFILE), so that no other writer finds it unlocked.
Descriptor CreateBeside(const std::string& final, std::string& temporary)
{
    const std::size_t slash = final.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? final : final.substr(slash + 1);
    RemoveLeftovers(folder, name);
    Descriptor unnamed(
        open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed)
        TakeFileLock(unnamed.Get());
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.Get());
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(random() % 1000000000u) + ".part";
        if (unnamed) {
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return unnamed;
            if (errno == EEXIST)
                continue;
            unnamed.Reset();  // no /proc, say: made with its name, as below
        }
        Descriptor file(OpenForWriting(AT_FDCWD, temporary.c_str(), O_CREAT | O_EXCL, 0666));
        if (file) {
            TakeFileLock(file.Get());
            return file;
        }
        if (errno != EEXIST)
            return Descriptor();
    }
    return Descriptor();
}

// Writes all the bytes, starting again after an interruption; once a stop is requested, only while
// the descriptor takes them at once (a regular file always does). `done` counts the bytes written.
int WriteAll(int descriptor, const char* bytes, std::size_t count, std::size_t& done)
{
    done = 0;
    while (count > 0) {
        if (StopRequested() && !WritableNow(descriptor))
            return brokenOffByStop;
        const ssize_t written = write(descriptor, bytes, count);
        if (written >= 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            done += static_cast<std::size_t>(written);
        } else if (errno != EINTR) {
            return WindowsErrorCode(errno);
        }
    }
    return 0;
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

FileSystem& LocalFiles()
{
    static PosixFileSystem local = PosixFileSystem::AtWorkingDirectory();
    return local;
}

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
    std::size_t done = 0;
    const int code = WriteAll(handle, bytes, count, done);
    if (code <= 0 || done == 0)
        return code;
    // The block began `done` bytes before where the failure left the file (none on a pipe).
    const off_t reached = lseek(handle, 0, SEEK_CUR);
    const off_t blockStart = reached - static_cast<off_t>(done);
    const int flags = reached >= 0 && blockStart >= 0 ? fcntl(handle, F_GETFL) : -1;
    if (flags >= 0 && !(flags & O_APPEND) && ftruncate(handle, blockStart) == 0)
        lseek(handle, blockStart, SEEK_SET);
    return code;
}

int PosixFileSystem::Sync(Handle handle)
{
    return fdatasync(handle) == 0 ? 0 : WindowsErrorCode(errno);
}

int PosixFileSystem::OpenRows(const std::string& path, Handle& handle)
{
    Descriptor file(OpenForWriting(AT_FDCWD, path.c_str(), O_CREAT, 0666));
    if (!file)
        return errno == EINTR ? brokenOffByStop : WindowsErrorCode(errno);
    struct stat status;
    if (fstat(file.Get(), &status) != 0)
        return WindowsErrorCode(errno);
    if (S_ISREG(status.st_mode)) {
        // Emptied only once it is certain that no program holds it.
        if (!TakeFileLock(file.Get()))
            return sharingViolation;
        if (ftruncate(file.Get(), 0) != 0)
            return WindowsErrorCode(errno);
    }
    handle = file.Release();
    return 0;
}

int PosixFileSystem::CreateReplacement(const std::string& path, Replacement& replacement)
{
    replacement = Replacement();
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return accessDenied;
    if (exists && !S_ISREG(existing.st_mode)) {
        replacement.file = OpenForWriting(AT_FDCWD, path.c_str(), 0);
        if (replacement.file < 0)
            return errno == EINTR ? brokenOffByStop : WindowsErrorCode(errno);
        return 0;
    }
    replacement.final = path;
    Descriptor old;
    if (exists) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            replacement.final = resolved;
            std::free(resolved);
        }
        bool held = false;
        old = Descriptor(LockTarget({AT_FDCWD, replacement.final}, held));
        if (held)
            return sharingViolation;
    }
    Descriptor file = CreateBeside(replacement.final, replacement.temporary);
    if (!file) {
        replacement.temporary.clear();
        return WindowsErrorCode(errno);
    }
    if (exists)
        fchmod(file.Get(), existing.st_mode & 07777);
    // The new file's lock is held on past its close, until it has taken the old one's place.
    replacement.lock = fcntl(file.Get(), F_DUPFD_CLOEXEC, 0);
    if (replacement.lock < 0) {
        const int code = WindowsErrorCode(errno);
        unlink(replacement.temporary.c_str());
        replacement.temporary.clear();
        return code;
    }
    replacement.file = file.Release();
    replacement.old = old.Release();
    return 0;
}

int PosixFileSystem::PutInPlace(Replacement& replacement)
{
    if (!replacement.temporary.empty()) {
        if (rename(replacement.temporary.c_str(), replacement.final.c_str()) != 0)
            return WindowsErrorCode(errno);
        replacement.temporary.clear();
        // The rename itself reaches the disk with its folder.
        const std::size_t slash = replacement.final.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : replacement.final.substr(0, slash + 1);
        const Descriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened)
            fsync(opened.Get());
    }
    Discard(replacement);
    return 0;
}

void PosixFileSystem::Discard(Replacement& replacement)
{
    if (!replacement.temporary.empty())
        unlink(replacement.temporary.c_str());
    for (Handle* held : {&replacement.file, &replacement.lock, &replacement.old})
        if (*held >= 0)
            close(std::exchange(*held, -1));
    replacement = Replacement();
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
