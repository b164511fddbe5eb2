// The process's descriptors: the standard three kept apart from files, and how many more
// files may be open at once.
#pragma once

#include <cstddef>

namespace fs {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
/// program opens later takes one of them and receives its log or messages. Call first in
/// main.
void KeepStandardDescriptors();

/// Raises the soft limit of open files to the hard limit, as far as the system lets.
void RaiseOpenFileLimit();

/// Descriptors that may still be opened: the soft limit less those open now (counted where
/// /proc tells, else guessed from the highest one in use).
size_t FreeDescriptors();

}  // namespace fs
