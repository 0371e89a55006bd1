// The standard descriptors 0, 1 and 2 of a program started with one of them closed: a file that
// the program opens would take the free number, and messages meant for standard error would land
// in it. Opened on /dev/null instead, first thing at the start.
#pragma once

namespace phugoid {

void OpenStandardDescriptors();

}  // namespace phugoid
