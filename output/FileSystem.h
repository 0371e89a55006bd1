// The file operations that the coefficient file needs, each reporting an error code in the
// Windows system numbering (0 for success). Behind this interface so that tests can make any
// operation fail.
#pragma once

#include <cstddef>
#include <string>

namespace phugoid {

class FileSystem {
public:
    using Handle = int;

    virtual ~FileSystem() = default;
    // Moves a regular file that holds anything to `keptPath`, in place of what was there; nothing
    // to do (0) when there is no such file.
    virtual int Keep(const std::string& path, const std::string& keptPath) = 0;
    virtual int Delete(const std::string& path) = 0;
    // Creates the file for writing, empty; replaces a file of that name.
    virtual int Create(const std::string& path, Handle& handle) = 0;
    virtual int Write(Handle handle, const char* bytes, std::size_t count) = 0;
    virtual int Close(Handle handle) = 0;
};

}  // namespace phugoid
