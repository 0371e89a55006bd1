/*
 * Gives failures their texts: a file error's message is built from its code when the exception is
 * constructed, and MessageAsShown later picks and punctuates the text of whichever exception was
 * caught. Code 32, for example, reads "I/O error 32".
 */
#include "runtime/Errors.h"

#include <new>

namespace phugoid {

namespace {

std::string InOutMessage(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    default: return "I/O error " + std::to_string(code);
    }
}

}  // namespace

EInOutError::EInOutError(int code) : Exception(InOutMessage(code)), code(code) {}

std::string MessageAsShown(const std::exception& error)
{
    std::string text = error.what();
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        text = ours->Message();
    else if (dynamic_cast<const std::bad_alloc*>(&error))
        text = "Out of memory";
    // The cast keeps bytes from 128 up, as in UTF-8 text, above '.' where char is signed. A final
    // "?" gets a point, a final "!" or ")" does not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

void RaiseInvalidOp() { throw EInvalidOp(); }
void RaiseZeroDivide() { throw EZeroDivide(); }
void RaiseOverflow() { throw EOverflow(); }

}  // namespace phugoid
