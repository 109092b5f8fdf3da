// SPDX-License-Identifier: MIT
// The plug-in folders: an installed library finds the plug-ins installed beside it, one in the
// build tree finds the ones built with it; both are told apart at run time by this file's place.
#include "PluginSearch.h"

#include <crossweave/Parameters.h>

#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <dlfcn.h>

namespace crossweave {

// Asks the dynamic linker which loaded file contains this very function, so the answer follows the
// binary the function is linked into. Any failure gives an empty string, for which pluginFolders
// adds no default folder.
std::string libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&libraryFolder), &info) == 0 ||
      info.dli_fname == nullptr)
    return std::string();
  std::error_code error;
  // Resolves symbolic links, so a library reached through a link yields the folder of the real
  // file, beside which the plug-ins are looked for.
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string() : file.parent_path().string();
}

namespace {

// Whether two folder names name the same folder (both existing).
bool sameFolder(const std::string &a, const std::string &b) {
  // The comparison is made by the file system, not on the text, so two spellings of one folder
  // match. An error, such as a missing folder, counts as different.
  std::error_code error;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

// The default folder stands in only when `given` is empty, while the variable's folders are
// appended in either case. With nothing given, library folder "/opt/lib", install folder "plugins"
// and variable "/a::/b", the result is "/opt/lib/plugins", "/a", "/b".
std::vector<std::string> pluginFolders(const std::vector<std::string> &given,
                                       const char *pathVariable, const std::string &libraryDir,
                                       const std::string &installDir,
                                       const std::string &buildLibraryDir,
                                       const std::string &buildDir) {
  std::vector<std::string> folders = given;
  if (folders.empty() && !libraryDir.empty())
    folders.push_back(sameFolder(libraryDir, buildLibraryDir) ? buildDir
                                                              : libraryDir + "/" + installDir);
  if (pathVariable != nullptr) {
    const std::string path = pathVariable;
    std::string::size_type from = 0;
    // The last piece has no colon after it and ends at size(), which puts `from` at size() + 1 and
    // ends the loop. In "/a::/b" `from` goes 0, 3, 4, 7, and the empty piece at 3 is skipped.
    while (from <= path.size()) {
      std::string::size_type colon = path.find(':', from);
      if (colon == std::string::npos)
        colon = path.size();
      if (colon > from)
        folders.push_back(path.substr(from, colon - from));
      from = colon + 1;
    }
  }
  return folders;
}

std::vector<std::string> pluginFolders(const std::vector<std::string> &given) {
  return pluginFolders(given, std::getenv(pluginPathVariable), libraryFolder(),
                       CROSSWEAVE_PLUGIN_DIR_FROM_LIBRARY, CROSSWEAVE_BUILD_LIBRARY_DIR,
                       CROSSWEAVE_BUILD_PLUGIN_DIR);
}

// One list gathers the errors of all folders, in folder order.
std::vector<std::string> loadPlugins(const std::vector<std::string> &folders) {
  std::vector<std::string> errors;
  for (const std::string &folder : folders)
    brm::PluginLibraryLoader::loadPluginsFromDir(folder, errors);
  return errors;
}

bool crossweaveLoaded() { return brm::PluginLister::pluginExists(parameters::pluginName); }

void loadCrossweave(const std::vector<std::string> &given, const std::string &howToPoint) {
  const std::vector<std::string> folders = pluginFolders(given);
  const std::vector<std::string> errors = loadPlugins(folders);
  // Registration alone decides success: errors gathered on the way are dropped once the plug-in is
  // there, and otherwise join the exception's message.
  if (crossweaveLoaded())
    return;
  std::string message = "no Crossweave plug-in found in ";
  for (std::size_t i = 0; i < folders.size(); ++i)
    message += (i == 0 ? "" : ", ") + folders[i];
  for (const std::string &e : errors)
    message += "; " + e;
  message += ". " + howToPoint;
  throw PluginNotFound(message);
}

// Once the plug-in is registered, `given` has no effect; loadCrossweave, by contrast, goes through
// the folders on each call.
void requireCrossweave(const std::vector<std::string> &given, const std::string &howToPoint) {
  if (!crossweaveLoaded())
    loadCrossweave(given, howToPoint);
}

} // namespace crossweave
