// Loading plug-in libraries with the system's dynamic loader.
#include <brimel/PluginLibraryLoader.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>

namespace brm {

namespace {

std::mutex loadMutex;
std::set<std::string> loadedLibraries;

bool isPluginFileName(const std::string &name) {
  static const std::string prefix = "lib", suffix = ".so";
  return name.size() > prefix.size() + suffix.size() && name.compare(0, 3, prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

bool PluginLibraryLoader::loadPluginLibrary(const std::string &path, std::string &error) {
  const std::lock_guard<std::mutex> lock(loadMutex);
  // The same file reached by another path is still the same library.
  char *resolved = realpath(path.c_str(), nullptr);
  const std::string key = resolved != nullptr ? std::string(resolved) : path;
  free(resolved);
  if (loadedLibraries.count(key) != 0)
    return true;
  // The library stays loaded for the life of the process: its factory lives in it.
  void *handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *message = dlerror();
    error = message != nullptr ? message : path + ": cannot load library";
    return false;
  }
  loadedLibraries.insert(key);
  return true;
}

bool PluginLibraryLoader::loadPluginsFromDir(const std::string &dir,
                                             std::vector<std::string> &errors) {
  DIR *folder = opendir(dir.c_str());
  if (folder == nullptr) {
    errors.push_back(dir + ": " + std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(folder))
    if (isPluginFileName(entry->d_name))
      names.emplace_back(entry->d_name);
  closedir(folder);
  std::sort(names.begin(), names.end());
  bool allLoaded = true;
  for (const std::string &name : names) {
    std::string error;
    if (!loadPluginLibrary(dir + "/" + name, error)) {
      errors.push_back(error);
      allLoaded = false;
    }
  }
  return allLoaded;
}

} // namespace brm
