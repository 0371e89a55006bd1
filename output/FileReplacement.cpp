#include "output/FileReplacement.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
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

// A new file beside `final`, hidden, with a name of its own, as a new file is made (mode 0666
// less the umask).
Descriptor CreateBeside(const std::string& final, std::string& temporary)
{
    const std::size_t slash = final.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? final : final.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(random() % 1000000000u);
        Descriptor file(OpenForWriting(AT_FDCWD, temporary.c_str(), O_CREAT | O_EXCL, 0666));
        if (file || errno != EEXIST)
            return file;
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
