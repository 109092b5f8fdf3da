// Loading plug-in libraries with the system's dynamic loader.
#include <brimel/PluginLibraryLoader.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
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

// The dynamic loader maps a library's segments as its headers say and faults (SIGBUS) on a page
// past the end of a truncated file, killing the process. So before a file reaches it, its ELF
// header and program headers must be readable and every segment must lie within the file.
// Answers why the file is unusable, or an empty text.
std::string elfDefect(const std::string &path) {
  // Not blocking: a FIFO named like a library must not hang the search.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return std::strerror(errno);
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const auto readAt = [fd](void *into, std::size_t length, std::uint64_t offset) {
    return ::pread(fd, into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
  };

  ElfW(Ehdr) header;
  if (size < sizeof header || !readAt(&header, sizeof header, 0))
    return "too short for an ELF header";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  // The loader reads the headers as this process's own kind of ELF; another class or byte order
  // would be misread below, and the loader rejects it cleanly anyway.
  const unsigned char ownClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char ownData =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData)
    return "an ELF file for another kind of machine";
  if (header.e_type != ET_DYN)
    return "not a shared library";
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)))
    return "no usable program headers";
  const std::uint64_t headersEnd =
      std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
  if (header.e_phoff > size || headersEnd > size)
    return "truncated: its program headers end past the end of the file";

  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!readAt(segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
    return "cannot read its program headers";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr) &segment = segments[i];
    const std::uint64_t offset = segment.p_offset, length = segment.p_filesz;
    if (offset > size || length > size - offset)
      return "truncated: segment " + std::to_string(i) + " ends at byte " +
             std::to_string(offset + length) + " of a file of " + std::to_string(size) + " bytes";
  }
  return std::string();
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
  const std::string defect = elfDefect(key);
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
