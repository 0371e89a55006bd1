// The room output/: the coefficient file (this header); the other files the programs write, as
// blocks (BlockOutput.h) or replaced whole (FileReplacement.h); and the one layer of system calls
// through which all of them are written (FileSystem.h, PosixFileSystem.h). It uses runtime/ only.
// May use: runtime/
//
// The coefficient file: one 49-byte line per Euler run that found a period, the amplitude and the
// ratio as 23-character exponential numbers. Bytes reach the disk in whole 128-byte blocks while
// records are added, and the rest when the file is finished. Every failed operation raises
// EInOutError with the code that was set last.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "output/FileSystem.h"
#include "output/RecordOutput.h"

namespace phugoid {

// The window's coefficient file: koef.txt on drive D:.
inline constexpr const char* coefficientFilePath = "d:\\koef.txt";

class CoefficientFile : public RecordOutput {
public:
    CoefficientFile(FileSystem& fileSystem, std::string path);
    ~CoefficientFile() override;
    CoefficientFile(const CoefficientFile&) = delete;
    CoefficientFile& operator=(const CoefficientFile&) = delete;

    // Deletes the file and creates it anew, empty and open. Records that an earlier start left in
    // it are kept first, once, under the same name with ".1" appended (in place of an older one);
    // when they cannot be, the failure is raised and the file is left as it is.
    void Recreate();
    // Adds one line; on a closed file, fails with code 103 and adds nothing.
    void AppendRecord(Real amplitude, Real ratio) override;
    // Writes what is buffered and closes the file. A file that is not open is left as it is.
    void Finish();

    bool IsOpen() const { return handle.has_value(); }

private:
    static constexpr std::size_t bufferSize = 128;

    void Add(std::string_view piece);
    void CheckInOut();

    FileSystem& fileSystem;
    std::string path;
    std::optional<FileSystem::Handle> handle;
    std::array<char, bufferSize> buffer{};
    std::size_t buffered = 0;
    int inOutCode = 0;
};

// The 23-character number text: sign or blank, d.dddddddddddddd, "E", exponent sign, four digits.
std::string CoefficientNumberText(Real value);

// One record line: amplitude, a blank, ratio, CR LF.
std::string CoefficientLine(Real amplitude, Real ratio);

}  // namespace phugoid
