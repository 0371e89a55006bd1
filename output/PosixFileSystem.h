// The file system of this platform. A path with a drive letter, such as "d:\koef.txt", names a file
// in the folder that stands for that drive; drive D: is the folder the program was started in, and
// a drive that stands for no folder is missing. Other paths are this platform's own.
//
// Only regular files are deleted and created: a symbolic link is deleted itself, never its target,
// and a folder, device, FIFO or socket of the name is refused with code 5 and left as it is. A
// block is written whole or not at all.
#pragma once

#include <map>
#include <optional>

#include "output/FileSystem.h"

namespace phugoid {

class PosixFileSystem : public FileSystem {
public:
    // Drive letters (upper case) and the folders that stand for them.
    explicit PosixFileSystem(std::map<char, std::string> drives);
    // Drive D: is the current working directory.
    static PosixFileSystem AtWorkingDirectory();

    int Delete(const std::string& path) override;
    int Create(const std::string& path, Handle& handle) override;
    int Write(Handle handle, const char* bytes, std::size_t count) override;
    int Close(Handle handle) override;

    // The platform's path for a path, or nothing when it names a missing drive.
    std::optional<std::string> NativePath(const std::string& path) const;

private:
    std::map<char, std::string> drives;
};

// The Windows system error code that stands for an errno value: ENOENT, ENOTDIR 3; EACCES, EPERM,
// EISDIR 5; EMFILE, ENFILE 4; EROFS 19; ENOSPC, EDQUOT, EFBIG 112 (disk full); EBUSY, ETXTBSY 32;
// ENXIO, ENODEV, ENOMEDIUM 21; ENAMETOOLONG 206; anything else 1117.
int WindowsErrorCode(int errnoValue);

}  // namespace phugoid
