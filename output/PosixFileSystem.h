// The file system of this platform. A path with a drive letter, such as "d:\koef.txt", names a file
// in the folder that stands for that drive; drive D: is the folder the program was started in, and
// a drive that stands for no folder is missing. Other paths are this platform's own.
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

// The Windows system error code that stands for an errno value.
int WindowsErrorCode(int errnoValue);

}  // namespace phugoid
