// SPDX-License-Identifier: MIT
// Temporaries are registered with the signal handlers so that a cancel removes them as well, and
// locked while they live so that a later run can tell a killed run's leftovers from a live one's.
#include "AtomicFile.h"

#include "Interrupt.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <streambuf>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::app {

namespace {

// A temporary last changed before this is not one this process or a run it could race with is
// creating: mkstemp's file is locked moments after it appears. Read from the coarse clock that
// file times come from, so that a file made after the start never looks older.
const timespec processStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

std::string systemReason() { return std::strerror(errno); }

// Links followed before a chain counts as a loop: as many as the system's own lookup follows.
constexpr int maxLinkHops = 40;
const char linkLoop[] = "a loop of symbolic links (or a chain of more than 40): nothing is "
                        "written there";

// Writes all `left` bytes from `at` to `fd`; false with errno set on failure.
bool writeAll(int fd, const char *at, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeAll(int fd, const std::string &content) {
  return writeAll(fd, content.data(), content.size());
}

// A stream buffer over a file descriptor that keeps the errno of its first failed write.
class DescriptorBuffer : public std::streambuf {
public:
  explicit DescriptorBuffer(int fd) : fd(fd), buffer(1 << 20) {
    setp(buffer.data(), buffer.data() + buffer.size());
  }
  int failure() const { return error; }

protected:
  int_type overflow(int_type c) override {
    if (!drain())
      return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

private:
  bool drain() {
    if (error != 0)
      return false;
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer.data(), buffer.data() + buffer.size());
    if (!writeAll(fd, buffer.data(), size)) {
      error = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  int fd;
  std::vector<char> buffer;
  int error = 0;
};

// A stream buffer that keeps what is written in blocks of 1 MiB: an output held until commit
// takes its own size, where a string stream's doubling and final copy took up to three times
// that beside the drawing.
class HeldBuffer : public std::streambuf {
public:
  explicit HeldBuffer(std::vector<std::string> &blocks) : blocks(blocks) {}
  // Trims the last block to what was written into it.
  void finish() {
    if (pbase() != nullptr)
      blocks.back().resize(static_cast<std::size_t>(pptr() - pbase()));
    setp(nullptr, nullptr);
  }

protected:
  int_type overflow(int_type c) override {
    finish();
    blocks.emplace_back(blockSize, '\0');
    setp(blocks.back().data(), blocks.back().data() + blockSize);
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

private:
  static constexpr std::size_t blockSize = 1 << 20;
  std::vector<std::string> &blocks;
};

// The whole text `produce` writes, for outputs that get it at commit.
std::vector<std::string> produced(const std::function<void(std::ostream &)> &produce) {
  std::vector<std::string> blocks;
  HeldBuffer buffer(blocks);
  std::ostream held(&buffer);
  // Memory running out while the text grows is passed on as itself.
  held.exceptions(std::ios::badbit);
  produce(held);
  buffer.finish();
  return blocks;
}

bool writeAll(int fd, const std::vector<std::string> &blocks) {
  for (const std::string &block : blocks)
    if (!writeAll(fd, block))
      return false;
  return true;
}

std::string folderOf(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where a new file named `target` goes: the end of its chain of symbolic links, so that a
// dangling link is filled in rather than replaced. Throws WriteError for a chain that does not
// end (a loop, or more links than the system follows): renaming over it would replace a link.
std::string followLinks(const std::string &target) {
  std::string path = target;
  for (int hops = 0; hops <= maxLinkHops; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size())
      return path;
    link.resize(static_cast<std::size_t>(length));
    path = link[0] == '/' ? link : folderOf(path) + link;
  }
  throw WriteError(target + ": " + linkLoop);
}

// The name of a temporary for the file `name` in `folder`: `.NAME` + temporaryMarker + XXXXXX,
// with NAME cut (at a UTF-8 character's start) so that the whole fits wherever `name` fits.
std::string temporaryPattern(const std::string &folder, const std::string &name) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  const std::size_t added = 1 + std::strlen(temporaryMarker) + 6;
  std::size_t kept = name.size();
  if (kept + added > nameMax) {
    kept = nameMax > added ? nameMax - added : 0;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
      --kept;
  }
  return folder + "." + name.substr(0, kept) + temporaryMarker + "XXXXXX";
}

bool isTemporaryName(const std::string &name) {
  static const std::string marker = temporaryMarker;
  constexpr std::size_t randomPart = 6; // mkstemp's XXXXXX
  if (name.size() < 1 + marker.size() + randomPart || name[0] != '.')
    return false;
  const std::size_t at = name.size() - randomPart - marker.size();
  if (name.compare(at, marker.size(), marker) != 0)
    return false;
  for (std::size_t i = name.size() - randomPart; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

bool before(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

int removeStaleTemporaries(const std::string &folder) {
  const std::string prefix = folder.empty() ? std::string() : folder;
  DIR *entries = ::opendir(folder.empty() ? "." : folder.c_str());
  if (entries == nullptr)
    return 0;
  int removed = 0;
  while (const dirent *entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name))
      continue;
    const std::string path = prefix + name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !before(info.st_mtim, processStart))
      continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      continue;
    struct stat opened;
    // Unlocked means no live run holds it; the same inode means it is still the file looked at.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        opened.st_ino == info.st_ino && opened.st_dev == info.st_dev && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(entries);
  return removed;
}

AtomicFile::AtomicFile(std::string target) : targetPath(std::move(target)) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (!temporaryPath.empty()) {
    ::unlink(temporaryPath.c_str());
    unregisterTemporary(slot);
    slot = -1;
    temporaryPath.clear();
  }
  if (temporaryFd >= 0) {
    ::close(temporaryFd);
    temporaryFd = -1;
  }
}

void AtomicFile::write(std::string content) {
  if (targetPath == "-") {
    pending.clear();
    pending.push_back(std::move(content));
    return;
  }
  write([&content](std::ostream &out) {
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  });
}

void AtomicFile::write(const std::function<void(std::ostream &)> &produce) {
  if (targetPath == "-") {
    // Standard output gets the whole result at commit or nothing, so it is held until then.
    pending = produced(produce);
    return;
  }
  discard();
  direct = false;
  struct stat existing;
  const bool exists = ::stat(targetPath.c_str(), &existing) == 0;
  if (!exists && errno == ELOOP)
    throw WriteError(targetPath + ": " + linkLoop);
  if (exists && S_ISDIR(existing.st_mode))
    throw WriteError(targetPath + ": is a folder");
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, FIFO or socket is no file to replace: renaming over it would destroy it (a
    // device node, for root) or leave its reader with nothing.
    direct = true;
    pending = produced(produce);
    return;
  }
  std::string real;
  if (exists) {
    char *resolved = ::realpath(targetPath.c_str(), nullptr);
    real = resolved != nullptr ? std::string(resolved) : targetPath;
    std::free(resolved);
  } else {
    real = followLinks(targetPath);
  }
  const std::string folder = folderOf(real);
  removeStaleTemporaries(folder);
  std::string pattern = temporaryPattern(folder, real.substr(folder.size()));

  {
    // Held back so that no signal comes between the file's creation and its registration.
    const SignalBlock block;
    temporaryFd = ::mkstemp(pattern.data());
    if (temporaryFd >= 0) {
      temporaryPath = pattern;
      slot = registerTemporary(temporaryPath);
    }
  }
  if (temporaryFd < 0)
    throw WriteError(targetPath + ": cannot create a file in its folder: " + systemReason());
  ::flock(temporaryFd, LOCK_EX);

  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Some file systems report a failed write only when the file is closed. Closing a duplicate
  // tells that, while the temporary stays open and locked until its rename.
  int failure = 0;
  bool streamFailed = false;
  try {
    DescriptorBuffer buffer(temporaryFd);
    std::ostream out(&buffer);
    produce(out);
    out.flush();
    failure = buffer.failure();
    streamFailed = !out.good();
  } catch (...) {
    discard();
    throw;
  }
  int duplicate = -1;
  if (failure != 0 || streamFailed || ::fchmod(temporaryFd, mode) != 0 ||
      (duplicate = ::dup(temporaryFd)) < 0 || ::close(duplicate) != 0) {
    const std::string reason = failure != 0   ? std::strerror(failure)
                               : streamFailed ? std::string("the output stream failed")
                                              : systemReason();
    discard();
    throw WriteError(targetPath + ": " + reason);
  }
  resolvedPath = real;
}

void AtomicFile::commit() {
  if (targetPath == "-") {
    if (!writeAll(STDOUT_FILENO, pending))
      throw WriteError("standard output: " + systemReason());
    pending.clear();
    return;
  }
  if (direct) {
    const int fd = ::open(targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      throw WriteError(targetPath + ": " + systemReason());
    const bool written = writeAll(fd, pending);
    const std::string reason = written ? std::string() : systemReason();
    if (::close(fd) != 0 && written)
      throw WriteError(targetPath + ": " + systemReason());
    if (!written)
      throw WriteError(targetPath + ": " + reason);
    pending.clear();
    return;
  }
  if (temporaryPath.empty())
    throw WriteError(targetPath + ": nothing was written");
  if (::rename(temporaryPath.c_str(), resolvedPath.c_str()) != 0) {
    const std::string reason = systemReason();
    discard();
    throw WriteError(targetPath + ": " + reason);
  }
  unregisterTemporary(slot);
  slot = -1;
  temporaryPath.clear();
  ::close(temporaryFd);
  temporaryFd = -1;
}

bool commitAll(const std::vector<AtomicFile *> &files) {
  for (AtomicFile *f : files)
    if (f->streamed())
      f->commit();
  const SignalBlock block;
  if (interruption() == Interruption::Cancel)
    return false;
  // Past this point the outputs are whole: a late cancel no longer undoes them.
  setCancelExitsAtOnce(false);
  for (AtomicFile *f : files)
    if (!f->streamed())
      f->commit();
  return true;
}

} // namespace crossweave::app
