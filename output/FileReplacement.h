// A file written whole or not at all (a chart's image or points, a study's table and figure): the
// bytes go to a new file beside the old one, every write, the flush to the disk and the close are
// checked, and only then is the new file renamed over the old one. A failure or a stop leaves the
// old file as it was and the new one removed. Where the name leads to a FIFO or a device, the
// bytes are written into it as they come: there is no file to replace. Every step goes through the
// file system (FileSystem.h, PosixFileSystem.h: the new file's name, its lock, and what a writer
// killed outright leaves behind).
//
// A file that a program holds as its coefficient file is not replaced: it is refused with code 32
// before anything is written, and held with the same lock until the new file has taken its place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/BlockOutput.h"

namespace phugoid {

class FileReplacement : public BlockOutput {
public:
    // Where the new file is written. Raises EInOutError with the system's code (32 for a held
    // file), or RunStopped when a stop request broke off an open that waited for a FIFO's reader.
    explicit FileReplacement(const std::string& path, FileSystem& fileSystem = LocalFiles());
    // Removes the new file unless it took the old one's place.
    ~FileReplacement() override;

    // Writes what is gathered, flushes the new file to the disk and closes it. Raises EInOutError
    // when any of that failed, and RunStopped when a stop broke off a write.
    void Complete();
    // Renames the completed file over the old one; raises EInOutError when that fails.
    void PutInPlace();

private:
    FileReplacement(FileSystem& fileSystem, FileSystem::Replacement made);

    FileSystem::Replacement replacement;
};

// A file of the given bytes, replaced whole, as above.
void ReplaceFile(const std::string& path, std::string_view bytes,
                 FileSystem& fileSystem = LocalFiles());

// Files replaced together (a study's table and figures), each whole: every one is written, flushed
// to the disk and closed before the first is renamed, and then they are renamed one right after
// the other. The system renames one file at a time, so a crash (or the loss of power) between two
// of the renames leaves the files renamed so far new and the others old, each of them whole; a
// failure before the renames leaves every old file as it was. Raises as FileReplacement does,
// naming in `failed` the file that failed.
struct FileBytes {
    std::string path;
    std::string_view bytes;
};
void ReplaceFiles(const std::vector<FileBytes>& files, std::string& failed,
                  FileSystem& fileSystem = LocalFiles());

}  // namespace phugoid
