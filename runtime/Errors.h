// The program's error family. Every failure is one of these exceptions, raised where it happens
// and shown in one place with the text that `MessageAsShown` gives.
#pragma once

#include <stdexcept>
#include <string>

namespace phugoid {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), message(message)
    {}
    // The whole message; what() stops at a NUL byte that a field's text may hold.
    const std::string& Message() const { return message; }

private:
    std::string message;
};

// Faults of the extended-real arithmetic.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

// A text that is not a valid number: the message quotes it, and the text is kept as well.
class EConvertError : public Exception {
public:
    EConvertError(const std::string& message, std::string text)
        : Exception(message), text(std::move(text))
    {}
    const std::string& Text() const { return text; }

private:
    std::string text;
};

// A failed file operation, with the system's error code (or 103: the file is not open).
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int Code() const { return code; }

private:
    int code;
};

// The message as the error box shows it: a "." is appended unless the message ends in a point
// or in a character that sorts before it. Memory that cannot be had (std::bad_alloc) shows as
// "Out of memory".
std::string MessageAsShown(const std::exception& error);

// Thrown from the arithmetic's rare paths; kept out of line so that the checks stay small.
[[noreturn]] void RaiseInvalidOp();
[[noreturn]] void RaiseZeroDivide();
[[noreturn]] void RaiseOverflow();

}  // namespace phugoid
