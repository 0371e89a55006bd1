// The file system of this platform, the one layer of system calls through which every file is
// written. A path with a drive letter, such as "d:\koef.txt", names a file
// in the folder that stands for that drive; drive D: is the folder the program was started in, and
// a drive that stands for no folder is missing. Other paths are this platform's own. Each drive's
// folder is opened once and names are looked up from it, so a folder of any depth serves.
//
// Only regular files are deleted and created: a symbolic link is deleted itself, never its target,
// and a folder, device, FIFO or socket of the name is refused with code 5 and left as it is; none
// is ever opened, even one that takes the name's place while a file is being created. A block is
// written whole or not at all.
//
// A file that is open for writing is shared as the coefficient file requires: other programs may
// read it, but instances of this program neither delete nor truncate it. It holds an exclusive
// advisory lock (flock) while it is open; keeping, deleting or creating it, under its own name or
// through a link to it, fails with code 32 (another program holds the file) and leaves it as it is.
// A file is kept only in place of one that no instance holds.
//
// A replacement's new file of NAME is .NAME.DIGITS.part, locked by its writer for as long as it has
// that name: it is made without a name and locked before it gets one (O_TMPFILE, linked through
// /proc/self/fd), or, where the file system cannot, locked at once. One that a writer killed
// outright leaves behind (SIGKILL) is removed by the next replacement of the same file, which
// finds it unlocked. Through a link, the file that the link leads to is replaced, beside it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "output/FileSystem.h"

namespace phugoid {

class PosixFileSystem : public FileSystem {
public:
    // Drive letters (upper case) and the folders that stand for them.
    explicit PosixFileSystem(const std::map<char, std::string>& drives);
    // Drive D: is the current working directory.
    static PosixFileSystem AtWorkingDirectory();
    ~PosixFileSystem() override;
    PosixFileSystem(PosixFileSystem&& other) noexcept;
    PosixFileSystem& operator=(PosixFileSystem&&) = delete;

    int Keep(const std::string& path, const std::string& keptPath) override;
    int Delete(const std::string& path) override;
    int Create(const std::string& path, Handle& handle) override;
    int OpenRows(const std::string& path, Handle& handle) override;
    int CreateReplacement(const std::string& path, Replacement& replacement) override;
    int PutInPlace(Replacement& replacement) override;
    void Discard(Replacement& replacement) override;
    int Write(Handle handle, const char* bytes, std::size_t count) override;
    int Sync(Handle handle) override;
    int Close(Handle handle) override;

    // A name as the system looks it up: relative to the descriptor of a folder (AT_FDCWD for
    // the working directory), or absolute.
    struct Location {
        int folder;
        std::string name;
    };
    // Where a path leads, or nothing when it names a missing drive.
    std::optional<Location> Locate(const std::string& path) const;

private:
    std::map<char, int> drives;  // descriptors of the drives' folders
};

// The file system that the programs write through, drive D: the working directory at its first
// use.
FileSystem& LocalFiles();

// Whether two names lead to one file: the same file where both exist, or, through any chain of
// symbolic links, a dangling one included, the same name in the same folder.
bool SameFile(const PosixFileSystem::Location& first, const PosixFileSystem::Location& second);

// The codes of the layer's own refusals: a missing drive, a name that is not a regular file, a file
// that a program holds.
inline constexpr int invalidFilename = 3;
inline constexpr int accessDenied = 5;
inline constexpr int sharingViolation = 32;

// The Windows system error code that stands for an errno value: ENOENT, ENOTDIR 3; EACCES, EPERM,
// EISDIR 5; EMFILE, ENFILE 4; EROFS 19; ENOSPC, EDQUOT, EFBIG 112 (disk full); EBUSY, ETXTBSY 32;
// ENXIO, ENODEV, ENOMEDIUM 21; ENAMETOOLONG 206; anything else 1117.
int WindowsErrorCode(int errnoValue);

}  // namespace phugoid
