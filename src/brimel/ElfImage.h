// SPDX-License-Identifier: MIT
// What can be checked of a shared library's file before the system's loader maps and relocates it.
#pragma once

#include <string>

namespace brm::detail {

/// Why the file at `path` is no library the system's loader can be given without risk to the
/// process, or an empty text. Checked: the ELF header, program and section headers, segments
/// within the file, and everything the loader reads from the dynamic section while it loads:
/// string, symbol, hash, version and relocation tables within the file, relocations and
/// initialisers within the loaded segments. The code itself cannot be checked.
std::string elfDefect(const std::string &path);

} // namespace brm::detail
