/*
 * Builds one shell line from a list of words, leaving a word bare only when every character is in
 * a small plain set and single-quoting it otherwise.
 */
#include "study/ShellQuoting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace phugoid {

std::string ShellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (std::any_of(word.begin(), word.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            throw std::invalid_argument("'" + word +
                                        "' holds a control character (a newline, say), which a "
                                        "line of a plan cannot carry for every shell");
        if (!line.empty())
            line += ' ';
        // An empty word is not plain, so it becomes '' and still counts as an argument.
        const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) ||
                   std::strchr("_@%+=:,./-", c) != nullptr;
        });
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace phugoid
