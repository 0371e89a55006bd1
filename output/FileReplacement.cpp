/*
 * Writes files beside the old ones and renames them once complete. The constructor obtains the new
 * file, the stream fills it, Complete must succeed before PutInPlace, and the destructor discards
 * what was not put in place.
 */
#include "output/FileReplacement.h"

#include <memory>
#include <utility>

#include "runtime/Errors.h"
#include "runtime/StopRequest.h"

namespace phugoid {

namespace {

FileSystem::Replacement Made(const std::string& path, FileSystem& fileSystem)
{
    FileSystem::Replacement made;
    if (const int code = fileSystem.CreateReplacement(path, made))
        RaiseFileError(code);
    return made;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path, FileSystem& fileSystem)
    : FileReplacement(fileSystem, Made(path, fileSystem))
{}

// The base is initialised first, so it reads made.file before the record is moved into the member.
FileReplacement::FileReplacement(FileSystem& fileSystem, FileSystem::Replacement made)
    : BlockOutput(made.file, fileSystem), replacement(std::move(made))
{}

FileReplacement::~FileReplacement() { fileSystem.Discard(replacement); }

void FileReplacement::Complete()
{
    const bool written = Flush();
    // Tested before the failure, so a stop raises RunStopped even when the flush failed too.
    if (Stopped())
        throw RunStopped();
    if (!written)
        throw EInOutError(Failure());
    if (!replacement.temporary.empty())
        if (const int code = fileSystem.Sync(replacement.file))
            RaiseFileError(code);
    // The handle becomes -1 before the close, so Discard does not close it again, even after a
    // failed close.
    const int code = fileSystem.Close(std::exchange(replacement.file, -1));
    if (code != 0)
        RaiseFileError(code);
}

void FileReplacement::PutInPlace()
{
    if (const int code = fileSystem.PutInPlace(replacement))
        RaiseFileError(code);
}

void ReplaceFile(const std::string& path, std::string_view bytes, FileSystem& fileSystem)
{
    FileReplacement file(path, fileSystem);
    file.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.Complete();
    file.PutInPlace();
}

void ReplaceFiles(const std::vector<FileBytes>& files, std::string& failed, FileSystem& fileSystem)
{
    // If the third file fails in Complete, nothing has been renamed yet, and the destructors
    // discard all three new files.
    std::vector<std::unique_ptr<FileReplacement>> written;
    for (const FileBytes& file : files) {
        failed = file.path;
        written.push_back(std::make_unique<FileReplacement>(file.path, fileSystem));
        written.back()->sputn(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        written.back()->Complete();
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        failed = files[i].path;
        written[i]->PutInPlace();
    }
    failed.clear();
}

}  // namespace phugoid
