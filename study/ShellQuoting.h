// A command as one line of a POSIX shell, for a plan that a scheduler runs line by line.
#pragma once

#include <string>
#include <vector>

namespace phugoid {

// Words as one command line of a POSIX shell, each quoted where the shell would read it otherwise.
// A word with a control character (a newline, say) has no quoting that every shell reads on one
// line: std::invalid_argument.
std::string ShellLine(const std::vector<std::string>& words);

}  // namespace phugoid
