/*
 * Turns amplitude and ratio pairs into fixed-width text and passes them through a 128-byte buffer
 * to a file. Recreate must open the file before AppendRecord can add lines; Finish writes the
 * remainder and closes it. Failures are noted in inOutCode, which CheckInOut turns into an
 * exception.
 */
#include "output/CoefficientFile.h"

#include "runtime/DecimalDigits.h"

namespace phugoid {

namespace {

constexpr int fileNotOpen = 103;

}  // namespace

std::string CoefficientNumberText(Real value)
{
    const DecimalDigits digits = RoundTo15Digits(LeadingDigits18(value));
    int exponent = digits.exponent < 0 ? -digits.exponent : digits.exponent;
    std::string text(23, ' ');
    if (std::signbit(value.LongDouble()))
        text[0] = '-';
    text[1] = digits.digits[0];
    text[2] = '.';
    digits.digits.copy(&text[3], 14, 1);
    text[17] = 'E';
    text[18] = digits.exponent < 0 ? '-' : '+';
    // Fills the exponent from its last digit leftwards, with leading zeros: -12 gives E-0012.
    for (int position = 22; position >= 19; --position, exponent /= 10)
        text[position] = static_cast<char>('0' + exponent % 10);
    return text;
}

std::string CoefficientLine(Real amplitude, Real ratio)
{
    return CoefficientNumberText(amplitude) + " " + CoefficientNumberText(ratio) + "\r\n";
}

CoefficientFile::CoefficientFile(FileSystem& fileSystem, std::string path)
    : fileSystem(fileSystem), path(std::move(path))
{}

CoefficientFile::~CoefficientFile()
{
    // A program that ends without finishing the file loses what is buffered.
    if (handle)
        fileSystem.Close(*handle);
}

void CoefficientFile::Recreate()
{
    if (const int code = fileSystem.Keep(path, path + ".1")) {
        inOutCode = code;
        CheckInOut();
    }
    // Deleting a missing file gives a code too, so only Create's result counts.
    fileSystem.Delete(path);
    FileSystem::Handle created = 0;
    if (const int code = fileSystem.Create(path, created)) {
        inOutCode = code;
    } else {
        handle = created;
        buffered = 0;
    }
    CheckInOut();
}

void CoefficientFile::AppendRecord(Real amplitude, Real ratio)
{
    if (!handle) {
        inOutCode = fileNotOpen;
    } else {
        Add(CoefficientNumberText(amplitude));
        Add(" ");
        Add(CoefficientNumberText(ratio));
        Add("\r\n");
    }
    // A failed Add is raised only here, after all four pieces; a later Add that succeeds does not
    // clear the code.
    CheckInOut();
}

void CoefficientFile::Finish()
{
    if (!handle)
        return;
    if (buffered > 0) {
        const int code = fileSystem.Write(*handle, buffer.data(), buffered);
        // Emptied before the throw, with the handle still open, so a second Finish goes straight
        // to the close.
        buffered = 0;
        if (code) {
            inOutCode = code;
            CheckInOut();
        }
    }
    const int code = fileSystem.Close(*handle);
    handle.reset();
    if (code)
        inOutCode = code;
    CheckInOut();
}

// A full buffer is written at once. When that write fails, the buffer and the rest of the piece
// are lost; the next piece starts an empty buffer.
void CoefficientFile::Add(std::string_view piece)
{
    for (char byte : piece) {
        buffer[buffered++] = byte;
        // Two 49-byte lines leave 98 bytes here; the third fills the block after 30 and leaves 19.
        if (buffered == bufferSize) {
            const int code = fileSystem.Write(*handle, buffer.data(), bufferSize);
            buffered = 0;
            if (code) {
                inOutCode = code;
                return;
            }
        }
    }
}

void CoefficientFile::CheckInOut()
{
    const int code = inOutCode;
    // Cleared before the throw, so the next operation does not raise this code again.
    inOutCode = 0;
    if (code)
        throw EInOutError(code);
}

}  // namespace phugoid
