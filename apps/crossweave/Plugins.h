// Where crossweave looks for plug-ins, and their loading through the host's loader.
#pragma once

#include <string>
#include <vector>

namespace crossweave::app {

/// The folder of the running executable, or empty when it cannot be told.
std::string executableFolder();

/// The plug-in folders in search order: `given` (--plugins) or else the default one, then the
/// non-empty entries of the colon-separated `pathVariable`. The default is
/// `executableDir`/../`installDir` when that folder exists, else `buildDir`.
std::vector<std::string> pluginFolders(const std::vector<std::string> &given,
                                       const char *pathVariable, const std::string &executableDir,
                                       const std::string &installDir, const std::string &buildDir);

/// Loads every plug-in library of `folders` (a plug-in first registered wins); answers one line
/// per folder or library that failed.
std::vector<std::string> loadPlugins(const std::vector<std::string> &folders);

} // namespace crossweave::app
