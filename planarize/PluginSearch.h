// SPDX-License-Identifier: MIT
// Where a host finds the Crossweave plug-in at run time, and its loading through the host's
// loader: an explicit folder, the BRIMEL_PLUGIN_PATH variable, the installed plug-in folder
// beside this library, the build tree's.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace crossweave {

/// The variable whose colon-separated folders are searched after the first one.
inline constexpr const char *pluginPathVariable = "BRIMEL_PLUGIN_PATH";

/// No Crossweave plug-in in any folder searched; the message names them and how to add one.
class PluginNotFound : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// The folder that holds this library's file, or empty when it cannot be told.
std::string libraryFolder();

/// The plug-in folders in search order: `given` or else the default one, then the non-empty
/// entries of the colon-separated `pathVariable` (may be null). The default is `buildDir` for
/// the library of the build tree (`libraryDir` is `buildLibraryDir`), else
/// `libraryDir`/`installDir`: an installed copy never falls back on a build tree's plug-in.
/// There is none when `libraryDir` is empty (the library's place is unknown).
std::vector<std::string> pluginFolders(const std::vector<std::string> &given,
                                       const char *pathVariable, const std::string &libraryDir,
                                       const std::string &installDir,
                                       const std::string &buildLibraryDir,
                                       const std::string &buildDir);

/// The same for this library as built or installed, with BRIMEL_PLUGIN_PATH as it is now.
std::vector<std::string> pluginFolders(const std::vector<std::string> &given = {});

/// Loads every plug-in library of `folders` (a plug-in first registered wins); answers one line
/// per folder or library that failed.
std::vector<std::string> loadPlugins(const std::vector<std::string> &folders);

/// Whether a Crossweave plug-in is registered in this process.
bool crossweaveLoaded();

/// Loads the plug-ins of pluginFolders(`given`); throws PluginNotFound when no Crossweave
/// plug-in is registered then. `howToPoint` ends the message: how the caller's user names
/// another folder (an option, an argument).
void loadCrossweave(const std::vector<std::string> &given, const std::string &howToPoint);

/// loadCrossweave(`given`, `howToPoint`) unless a Crossweave plug-in is registered already.
void requireCrossweave(const std::vector<std::string> &given, const std::string &howToPoint);

} // namespace crossweave
