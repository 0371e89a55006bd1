// A file written whole or not at all (a chart's image or points, a study's table and figure): the
// bytes go to a new file beside the old one, every write, the flush to the disk and the close are
// checked, and only then is the new file renamed over the old one. A failure or a stop leaves the
// old file as it was and the new one removed. Where the name leads to a FIFO or a device, the
// bytes are written into it as they come: there is no file to replace.
//
// The new file of NAME is .NAME.DIGITS.part, locked by its writer for as long as it has that name.
// One that a writer killed outright leaves behind (SIGKILL) is removed by the next replacement of
// the same file, which finds it unlocked.
//
// A file that a program holds as its coefficient file is not replaced: it is refused with code 32
// before anything is written, and held with the same lock until the new file has taken its place.
#pragma once

#include <string>
#include <string_view>

#include "output/BlockOutput.h"

namespace phugoid {

class FileReplacement : public BlockOutput {
public:
    // Where the new file is written. Raises EInOutError with the system's code (32 for a held
    // file), or RunStopped when a stop request broke off an open that waited for a FIFO's reader.
    explicit FileReplacement(const std::string& path);
    // Removes the new file unless it took the old one's place.
    ~FileReplacement() override;

    // Writes what is gathered, flushes the new file to the disk and closes it. Raises EInOutError
    // when any of that failed, and RunStopped when a stop broke off a write.
    void Complete();
    // Renames the completed file over the old one; raises EInOutError when that fails.
    void PutInPlace();

private:
    struct Target;
    static Target Prepare(const std::string& path);
    explicit FileReplacement(Target target);

    Descriptor file;
    Descriptor held;        // the old file, locked
    Descriptor lock;        // the new file's lock, once the file is closed
    std::string temporary;  // the new file's name until it is put in place; empty for a FIFO
    std::string final;
};

// A file of the given bytes, replaced whole, as above.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace phugoid
