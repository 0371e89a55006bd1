#include "output/BlockOutput.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/PosixFileSystem.h"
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

// A block as large as a pipe writes at once, or larger on a regular file, where it only saves
// calls.
BlockOutput::BlockOutput(int descriptor)
    : descriptor(descriptor),
      waits(!IsRegularFile(descriptor)),
      buffer(waits ? PIPE_BUF : std::size_t{1} << 16)
{
    setp(buffer.data(), buffer.data() + buffer.size());
}

bool BlockOutput::Flush()
{
    const bool written = Good() && Write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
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
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
        // What is gathered goes first, so that the piece starts a block.
        if (!Flush())
            return 0;
        if (size > buffer.size())
            return Write(bytes, size) ? count : 0;
    }
    if (!Good())
        return 0;
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(size));
    return count;
}

bool BlockOutput::Write(const char* bytes, std::size_t count)
{
    while (count > 0) {
        // Once a stop is requested, a pipe is written only while it takes the bytes at once.
        if (waits && StopRequested() && !WritableNow(descriptor)) {
            stopped = true;
            return false;
        }
        const ssize_t written = write(descriptor, bytes, count);
        if (written >= 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
        } else if (errno != EINTR) {
            failure = WindowsErrorCode(errno);
            return false;
        }
    }
    return true;
}

namespace {

Descriptor OpenRows(const std::string& path)
{
    Descriptor file(OpenForWriting(AT_FDCWD, path.c_str(), O_CREAT, 0666));
    if (!file) {
        if (errno == EINTR)
            throw RunStopped();
        throw EInOutError(WindowsErrorCode(errno));
    }
    struct stat status;
    if (fstat(file.Get(), &status) != 0)
        throw EInOutError(WindowsErrorCode(errno));
    if (S_ISREG(status.st_mode)) {
        // Emptied only once it is certain that no program holds it.
        if (!TakeFileLock(file.Get()))
            throw EInOutError(sharingViolation);
        if (ftruncate(file.Get(), 0) != 0)
            throw EInOutError(WindowsErrorCode(errno));
    }
    return file;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : OutputFile(OpenRows(path)) {}

OutputFile::OutputFile(Descriptor opened) : BlockOutput(opened.Get()), file(std::move(opened)) {}

bool OutputFile::Close()
{
    bool closed = Flush();
    if (file && close(file.Release()) != 0) {
        SetFailure(WindowsErrorCode(errno));
        closed = false;
    }
    return closed;
}

}  // namespace phugoid
