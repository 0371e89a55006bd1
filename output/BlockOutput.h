// Output in blocks to a file, a pipe or a terminal: a run's CSV rows, a chart's points, a report on
// standard output. Every write is checked; the first failure is kept, and nothing is written after
// it. A piece handed over in one call (std::ostream::write: a row) goes into one block unless it is
// longer than a block, so the output grows by whole pieces.
//
// Every block is written through the file system (FileSystem.h). On a pipe or FIFO a block is at
// most PIPE_BUF bytes, which the system writes all at once or not at all. A write that waits for a
// reader is broken off by a stop request (runtime/StopRequest.h), and once a stop is requested the
// pipe is written only while it takes the blocks at once: the output then ends with the last block
// written whole, and nothing more is written. A regular file is written to the end after a stop as
// before it.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "output/FileSystem.h"
#include "output/PosixFileSystem.h"

namespace phugoid {

class BlockOutput : public std::streambuf {
public:
    // Output to a descriptor that stays open, such as standard output.
    explicit BlockOutput(int descriptor, FileSystem& fileSystem = LocalFiles());
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;

    // Writes what is gathered; false once a write failed or was stopped.
    bool Flush();
    // The Windows system code of the failed write, or 0.
    int Failure() const { return failure; }
    // Whether a stop request broke off a write.
    bool Stopped() const { return stopped; }
    bool Good() const { return failure == 0 && !stopped; }

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override { return Flush() ? 0 : -1; }

    // A failure found outside the writes (a file that could not be closed).
    void SetFailure(int code)
    {
        if (Good())
            failure = code;
    }

    FileSystem& fileSystem;

private:
    bool Write(const char* bytes, std::size_t count);

    int descriptor;
    std::vector<char> buffer;
    int failure = 0;
    bool stopped = false;
};

// A file written as a stream of rows (a run's CSV): created when missing, emptied when it is a
// regular file, written as it stands when it is a FIFO or a device. A regular file is held with the
// coefficient file's lock while it is written, and one that a program holds as its coefficient file
// is refused and left as it is.
class OutputFile : public BlockOutput {
public:
    // Raises EInOutError with the system's code (32 for a file that a program holds), or
    // RunStopped when a stop request broke off an open that waited for a FIFO's reader.
    explicit OutputFile(const std::string& path, FileSystem& fileSystem = LocalFiles());
    ~OutputFile() override;

    // Writes what is gathered and closes the file; false once a write or the close failed, or a
    // stop broke off a write.
    bool Close();

private:
    OutputFile(FileSystem& fileSystem, FileSystem::Handle opened);

    FileSystem::Handle file;
};

// What a code of the file system raises: EInOutError with it, or RunStopped for a stop's.
[[noreturn]] void RaiseFileError(int code);

}  // namespace phugoid
