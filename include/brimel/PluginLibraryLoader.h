// SPDX-License-Identifier: MIT
// PluginLibraryLoader: loads plug-in libraries, whose factories register themselves.
#pragma once

#include <brimel/Export.h>

#include <string>
#include <vector>

namespace brm {

/// Loads plug-in shared libraries into the process.
class BRM_API PluginLibraryLoader {
public:
  /// Loads the library at `path`; on failure answers false with the reason in `error`: the
  /// system loader's own text, or why the file is no loadable library (not a regular file, not
  /// ELF, a header or segment past the end of the file), found before the loader maps it. A
  /// library already loaded is not loaded again.
  static bool loadPluginLibrary(const std::string &path, std::string &error);
  /// Whether each library, once its file passed the checks, is first loaded and unloaded in a
  /// short-lived child process, and refused when that process dies (damage to a library's code
  /// or data that no check of the file sees). Off by default: only a process without other
  /// threads may fork to load libraries. The loaded library can still fail when its code runs.
  static void setTrialLoading(bool on);
  /// Loads every plug-in library (a file named lib*.so) of the folder `dir`, in name order.
  /// Answers false when the folder cannot be read or a library fails to load; `errors` gets one
  /// line per failure, the others are loaded all the same.
  static bool loadPluginsFromDir(const std::string &dir, std::vector<std::string> &errors);
};

} // namespace brm
