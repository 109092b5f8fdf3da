// Plug-in folders: an installed program finds the plug-ins installed beside it, a program run from
// the build tree finds the ones built with it.
#include "Plugins.h"

#include <brimel/PluginLibraryLoader.h>

#include <filesystem>
#include <system_error>

namespace crossweave::app {

std::string executableFolder() {
  std::error_code error;
  // Linux's /proc link leads to the running binary however it was started. The error_code overload
  // makes a failed read an empty answer instead of an exception, and pluginFolders then goes
  // straight to its build folder.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

std::vector<std::string> pluginFolders(const std::vector<std::string> &given,
                                       const char *pathVariable, const std::string &executableDir,
                                       const std::string &installDir, const std::string &buildDir) {
  std::vector<std::string> folders = given;
  if (folders.empty()) {
    std::error_code error;
    const std::string installed =
        executableDir.empty() ? std::string() : executableDir + "/../" + installDir;
    // A failed check counts as no folder, so `buildDir` is taken, itself unchecked.
    folders.push_back(!installed.empty() && std::filesystem::is_directory(installed, error)
                          ? installed
                          : buildDir);
  }
  if (pathVariable != nullptr) {
    const std::string path = pathVariable;
    std::string::size_type from = 0;
    // With "/a::/b", `from` goes 0, 3, 4, 7: "/a" is added, the empty entry at 3 skipped, "/b"
    // added, and 7 exceeds the size 6, which ends the loop.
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

std::vector<std::string> loadPlugins(const std::vector<std::string> &folders) {
  std::vector<std::string> errors;
  // Folder order matters here, since the plug-in registered first wins.
  for (const std::string &folder : folders)
    brm::PluginLibraryLoader::loadPluginsFromDir(folder, errors);
  return errors;
}

} // namespace crossweave::app
