// The file operations that every writer of this program makes, and nothing else makes: the
// coefficient file's keeping, deleting and creating; a stream of rows opened; a file replaced
// whole; and every writer's writing, syncing and closing. Each reports an error code in the
// Windows system numbering (0 for success). Behind this interface so that tests can make any
// operation of any writer fail.
#pragma once

#include <cstddef>
#include <string>

namespace phugoid {

// The code of an open or a write that a stop request broke off (StopRequest.h): not a failure of
// the system, and not one of its codes.
inline constexpr int brokenOffByStop = -1;

class FileSystem {
public:
    using Handle = int;

    // A file replaced whole: its new file beside the old one, written through `file` and held with
    // its lock (kept by `lock` past the file's close), and the old file held with its lock
    // meanwhile, so that no program takes either. Where the name leads to a FIFO or a device,
    // `file` is that, opened as it stands, and there is nothing to replace.
    struct Replacement {
        Handle file = -1;
        Handle lock = -1;
        Handle old = -1;
        std::string temporary;  // the new file's name; empty for a FIFO or a device
        std::string final;      // the name it replaces
    };

    virtual ~FileSystem() = default;

    // The coefficient file's. Moves a regular file that holds anything to `keptPath`, in place of
    // what was there; nothing to do (0) when there is no such file.
    virtual int Keep(const std::string& path, const std::string& keptPath) = 0;
    virtual int Delete(const std::string& path) = 0;
    // Creates the file for writing, empty; replaces a file of that name.
    virtual int Create(const std::string& path, Handle& handle) = 0;

    // A stream of rows (a run's CSV): created when missing, emptied when it is a regular file, once
    // its lock shows that no program holds it, and opened as it stands when it is a FIFO or a
    // device. An open that waits for a FIFO's reader is broken off by a stop request.
    virtual int OpenRows(const std::string& path, Handle& handle) = 0;

    // A file to be replaced whole: leftovers of its earlier replacements that no writer holds any
    // longer are removed, and the new file made beside it (as a new file is made, in the old one's
    // mode where there is one). A file that a program holds as its coefficient file is refused with
    // code 32 before anything is made.
    virtual int CreateReplacement(const std::string& path, Replacement& replacement) = 0;
    // Renames the new file, written and closed, over the old one, and lets go of both locks.
    virtual int PutInPlace(Replacement& replacement) = 0;
    // Removes a new file that did not take the old one's place, and lets go of what is held.
    virtual void Discard(Replacement& replacement) = 0;

    // Every writer's. Writes all the bytes. On a regular file a block reaches the file whole or not
    // at all: after a failure part-way, the file is cut back to where the block began (unless it is
    // written at its end by O_APPEND, where others may write as well). Once a stop is requested, a
    // pipe, FIFO or terminal is written only while it takes the bytes at once (brokenOffByStop).
    virtual int Write(Handle handle, const char* bytes, std::size_t count) = 0;
    // Flushes what the file holds to the disk.
    virtual int Sync(Handle handle) = 0;
    virtual int Close(Handle handle) = 0;
};

}  // namespace phugoid
