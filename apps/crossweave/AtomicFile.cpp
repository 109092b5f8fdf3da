// Temporaries are registered with the signal handlers so that a cancel removes them as well.
#include "AtomicFile.h"

#include "Interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossweave::app {

namespace {

std::string systemReason() { return std::strerror(errno); }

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

// A target that is a symbolic link is replaced where it points, not the link itself.
std::string resolvedTarget(const std::string &target) {
  char *real = ::realpath(target.c_str(), nullptr);
  if (real == nullptr)
    return target;
  std::string resolved = real;
  std::free(real);
  return resolved;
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

} // namespace

AtomicFile::AtomicFile(std::string target) : targetPath(std::move(target)) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (!temporaryPath.empty()) {
    ::unlink(temporaryPath.c_str());
    unregisterTemporary(slot);
    slot = -1;
    temporaryPath.clear();
  }
}

void AtomicFile::write(std::string content) {
  if (targetPath == "-") {
    pending = std::move(content);
    return;
  }
  write([&content](std::ostream &out) {
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  });
}

void AtomicFile::write(const std::function<void(std::ostream &)> &produce) {
  if (targetPath == "-") {
    // Standard output gets the whole result at commit or nothing, so it is held until then.
    std::ostringstream held;
    held.exceptions(std::ios::badbit);
    produce(held);
    pending = held.str();
    return;
  }
  discard();
  const std::string real = resolvedTarget(targetPath);
  const std::string::size_type slash = real.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";

  int fd;
  {
    // Held back so that no signal comes between the file's creation and its registration.
    const SignalBlock block;
    fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      temporaryPath = pattern;
      slot = registerTemporary(temporaryPath);
    }
  }
  if (fd < 0)
    throw WriteError(targetPath + ": cannot create a file in its folder: " + systemReason());

  struct stat existing;
  mode_t mode;
  if (::stat(real.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = false;
  int failure = 0;
  try {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    produce(out);
    out.flush();
    failure = buffer.failure();
    ok = failure == 0 && out.good();
  } catch (...) {
    ::close(fd);
    discard();
    throw;
  }
  if (ok && ::fchmod(fd, mode) != 0)
    ok = false, failure = errno;
  const std::string reason =
      ok ? std::string() : failure != 0 ? std::strerror(failure) : "the output stream failed";
  if (::close(fd) != 0 && ok) {
    const std::string closeReason = systemReason();
    discard();
    throw WriteError(targetPath + ": " + closeReason);
  }
  if (!ok) {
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
}

bool commitAll(const std::vector<AtomicFile *> &files) {
  for (AtomicFile *f : files)
    if (f->target() == "-")
      f->commit();
  const SignalBlock block;
  if (interruption() == Interruption::Cancel)
    return false;
  // Past this point the outputs are whole: a late cancel no longer undoes them.
  setCancelExitsAtOnce(false);
  for (AtomicFile *f : files)
    if (f->target() != "-")
      f->commit();
  return true;
}

} // namespace crossweave::app
