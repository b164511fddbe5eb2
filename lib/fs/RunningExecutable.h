// Where the running program lies, without any toolkit.
#pragma once

#include <string>

namespace fs {

/// The full name of the running executable (empty when the system cannot tell).
std::u16string RunningExecutable();

}  // namespace fs
