/*
 * Gathers bytes in a fixed buffer and passes them to the file system in blocks. Overflow, large
 * pieces and syncs all empty the buffer through Flush, and Write records a failure or a stop,
 * after which Flush and xsputn refuse further bytes. OutputFile adds the opening and closing of
 * the file.
 */
#include "output/BlockOutput.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "runtime/Errors.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

bool IsRegularFile(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void RaiseFileError(int code)
{
    if (code == brokenOffByStop)
        throw RunStopped();
    throw EInOutError(code);
}

// A block as large as a pipe writes at once, or larger on a regular file, where it only saves
// calls.
BlockOutput::BlockOutput(int descriptor, FileSystem& fileSystem)
    : fileSystem(fileSystem),
      descriptor(descriptor),
      buffer(IsRegularFile(descriptor) ? std::size_t{1} << 16 : PIPE_BUF)
{
    setp(buffer.data(), buffer.data() + buffer.size());
}

bool BlockOutput::Flush()
{
    const bool written = Good() && Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // The buffer is emptied even when the write failed, so those bytes are dropped, not retried.
    setp(buffer.data(), buffer.data() + buffer.size());
    return written;
}

BlockOutput::int_type BlockOutput::overflow(int_type byte)
{
    if (!Flush())
        return traits_type::eof();
    if (!traits_type::eq_int_type(byte, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(byte);
        pbump(1);
    }
    return traits_type::not_eof(byte);
}

std::streamsize BlockOutput::xsputn(const char* bytes, std::streamsize count)
{
    const auto size = static_cast<std::size_t>(count);
    // With a 4096-byte buffer holding 4000, a piece of 200 exceeds the 96 left: the 4000 are
    // flushed and the 200 start the next block. A piece of 5000 is written directly after the
    // flush.
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
        // What is gathered goes first, so that the piece starts a block.
        if (!Flush())
            return 0;
        if (size > buffer.size())
            return Write(bytes, size) ? count : 0;
    }
    // A piece that fits gets here without a flush, so an earlier failure must be caught here.
    if (!Good())
        return 0;
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
}

bool BlockOutput::Write(const char* bytes, std::size_t count)
{
    if (count == 0)
        return true;
    const int code = fileSystem.Write(descriptor, bytes, count);
    if (code == brokenOffByStop)
        stopped = true;
    else if (code != 0)
        failure = code;
    return code == 0;
}

OutputFile::OutputFile(const std::string& path, FileSystem& fileSystem)
    : OutputFile(fileSystem, [&] {
          // The base class needs the descriptor, so the file is opened first; a failed open raises
          // before any object exists.
          FileSystem::Handle opened = -1;
          if (const int code = fileSystem.OpenRows(path, opened))
              RaiseFileError(code);
          return opened;
      }())
{}

OutputFile::OutputFile(FileSystem& fileSystem, FileSystem::Handle opened)
    : BlockOutput(opened, fileSystem), file(opened)
{}

OutputFile::~OutputFile()
{
    // Bytes still gathered are not written here; only Close flushes them.
    if (file >= 0)
        fileSystem.Close(file);
}

bool OutputFile::Close()
{
    bool closed = Flush();
    if (file >= 0) {
        // The handle becomes -1 before the outcome is known, so neither the destructor nor a
        // second Close closes it again.
        const int code = fileSystem.Close(std::exchange(file, -1));
        if (code != 0) {
            SetFailure(code);
            closed = false;
        }
    }
    return closed;
}

}  // namespace phugoid
