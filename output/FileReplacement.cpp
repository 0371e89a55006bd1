#include "output/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "output/PosixFileSystem.h"
#include "runtime/Errors.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

[[noreturn]] void RaiseSystemError() { throw EInOutError(WindowsErrorCode(errno)); }

// The existing file, opened only to hold its lock.
Descriptor OpenToHold(const std::string& path)
{
    for (int access : {O_RDONLY, O_WRONLY}) {
        Descriptor file(open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file)
            return file;
    }
    return Descriptor();
}

// The names of new files beside `name` (in `folder`): ".NAME.DIGITS.part".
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

// Removes the new files of `name` that no writer holds any longer: each writer holds the lock of
// its new file from the moment the file has a name until it has taken the old one's place or has
// been removed, so a file whose lock can be taken was left by a writer that was killed.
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
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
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

}  // namespace

struct FileReplacement::Target {
    Descriptor file;
    Descriptor held;
    std::string temporary;
    std::string final;
};

FileReplacement::FileReplacement(const std::string& path) : FileReplacement(Prepare(path)) {}

FileReplacement::FileReplacement(Target target)
    : BlockOutput(target.file.Get()),
      file(std::move(target.file)),
      held(std::move(target.held)),
      temporary(std::move(target.temporary)),
      final(std::move(target.final))
{}

FileReplacement::~FileReplacement()
{
    if (!temporary.empty())
        unlink(temporary.c_str());
}

void FileReplacement::Complete()
{
    const bool written = Flush();
    if (Stopped())
        throw RunStopped();
    if (!written)
        throw EInOutError(Failure());
    if (!temporary.empty() && fdatasync(file.Get()) != 0)
        RaiseSystemError();
    // The new file's lock is held on until it has taken the old one's place.
    if (!temporary.empty())
        lock = Descriptor(fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
    if (close(file.Release()) != 0)
        RaiseSystemError();
}

void FileReplacement::PutInPlace()
{
    if (temporary.empty())
        return;
    if (rename(temporary.c_str(), final.c_str()) != 0)
        RaiseSystemError();
    temporary.clear();
    held.Reset();
    lock.Reset();
}

void ReplaceFile(const std::string& path, std::string_view bytes)
{
    FileReplacement file(path);
    file.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.Complete();
    file.PutInPlace();
}

FileReplacement::Target FileReplacement::Prepare(const std::string& path)
{
    FileReplacement::Target target;
    struct stat existing;
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw EInOutError(accessDenied);
    if (exists && !S_ISREG(existing.st_mode)) {
        target.file = Descriptor(OpenForWriting(AT_FDCWD, path.c_str(), 0));
        if (!target.file && errno == EINTR)
            throw RunStopped();
        if (!target.file)
            RaiseSystemError();
        return target;
    }
    target.final = path;
    if (exists) {
        // Through a link, the file it leads to is replaced, beside it.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target.final = resolved;
            std::free(resolved);
        }
        target.held = OpenToHold(target.final);
        if (target.held && !TakeFileLock(target.held.Get()))
            throw EInOutError(sharingViolation);
    }
    target.file = CreateBeside(target.final, target.temporary);
    if (!target.file) {
        target.temporary.clear();
        RaiseSystemError();
    }
    if (exists)
        fchmod(target.file.Get(), existing.st_mode & 07777);
    return target;
}

}  // namespace phugoid
