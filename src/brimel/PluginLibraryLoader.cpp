// SPDX-License-Identifier: MIT
// Loading plug-in libraries with the system's dynamic loader.
#include <brimel/PluginLibraryLoader.h>

#include "ElfImage.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brm {

namespace {

std::mutex loadMutex;
std::set<std::string> loadedLibraries;

bool isPluginFileName(const std::string &name) {
  static const std::string prefix = "lib", suffix = ".so";
  return name.size() > prefix.size() + suffix.size() && name.compare(0, 3, prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::atomic<bool> trialLoading{false};

// How long a trial may take: loading runs the library's initialisers, which must not hang.
constexpr unsigned trialSeconds = 20;
// The trial's status for a library the loader refused cleanly (the parent then asks it again,
// for its message).
constexpr int trialRefused = 87;
// The trial's status for a library whose initialisers threw.
constexpr int trialThrew = 88;

// Loads and unloads `path` in a child process; answers why that went wrong, or an empty text
// when it went well or the loader refused the library cleanly (or no child could be made: the
// trial is a precaution, and the checks of the file stand without it).
std::string trialDefect(const std::string &path) {
  const pid_t child = ::fork();
  if (child < 0)
    return std::string();
  if (child == 0) {
    // Only the library's own code runs here: nothing of the parent's is flushed or destroyed.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
    }
    // Nor may it write into anything of the parent's: a damaged initialiser can run any code,
    // the parent's included, which would then speak on the parent's pipes and files.
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (openMax > 0 && openMax < 65536 ? openMax : 65536); ++fd)
      ::close(fd);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(trialSeconds);
    // An initialiser that throws must end the child here, never unwind into the parent's
    // code that the child shares (a test harness, the program's own handlers).
    try {
      void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr)
        ::_exit(trialRefused);
      ::dlclose(handle);
    } catch (...) {
      ::_exit(trialThrew);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR)
      return std::string();
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == trialRefused))
    return std::string();
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    return "loading it in a test process did not end within " + std::to_string(trialSeconds) + " s";
  if (WIFSIGNALED(status))
    return std::string("loading it killed a test process (") + ::strsignal(WTERMSIG(status)) +
           "): it is damaged";
  return "loading it in a test process failed (exit status " + std::to_string(WEXITSTATUS(status)) +
         "): it is damaged";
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
  std::string defect = detail::elfDefect(key);
  if (defect.empty() && trialLoading.load())
    defect = trialDefect(key);
  if (!defect.empty()) {
    error = path + ": not a usable plug-in library: " + defect;
    return false;
  }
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

void PluginLibraryLoader::setTrialLoading(bool on) { trialLoading.store(on); }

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
