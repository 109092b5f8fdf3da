// Outputs that appear whole or not at all: written to a temporary beside the target and renamed
// over it, and removed again on any failure or cancel.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossweave::app {

/// An output that could not be written; the message names the file and the system's reason.
class WriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// One output file, or standard output for "-".
class AtomicFile {
public:
  /// An output for `target`; nothing is created yet.
  explicit AtomicFile(std::string target);
  /// Removes the temporary unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  /// Writes `content` to a new temporary in the target's folder (mkstemp), with the target's
  /// permissions when it exists; for standard output it only keeps the content. Throws
  /// WriteError.
  void write(std::string content);
  /// As write(content), with the content streamed by `produce` instead of held whole: what it
  /// writes goes to the temporary in large blocks as it comes. A stream failure (disk full, an
  /// I/O error) or an exception out of `produce` removes the temporary; the former throws
  /// WriteError with the system's reason, the latter is passed on.
  void write(const std::function<void(std::ostream &)> &produce);
  /// Renames the temporary over the target, or writes the content to standard output.
  void commit();
  /// The target as given.
  const std::string &target() const { return targetPath; }
  /// The temporary's path while there is one, else empty.
  const std::string &temporary() const { return temporaryPath; }

private:
  void discard();

  std::string targetPath, temporaryPath;
  std::string resolvedPath; // where the rename goes
  std::string pending;      // what standard output gets
  int slot = -1;
};

/// Commits `files`, all or none: standard output first, then every rename at once with SIGINT
/// and SIGTERM held back. Answers false, committing nothing more, when a cancel came first.
bool commitAll(const std::vector<AtomicFile *> &files);

} // namespace crossweave::app
