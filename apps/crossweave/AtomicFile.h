// SPDX-License-Identifier: MIT
// Outputs that appear whole or not at all: a regular file is written to a temporary beside it and
// renamed over it; a device, FIFO or other special file is written directly, as a stream.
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

  /// For a regular file or a new path (a symbolic link counts as what it points to): writes
  /// `content` to a new temporary in the target's folder, with the target's permissions when it
  /// exists, after removing the stale temporaries a killed run left there. For standard output
  /// and special files (devices, FIFOs, ...) it only keeps the content. Throws WriteError.
  void write(std::string content);
  /// As write(content), with the content streamed by `produce` instead of held whole: for a
  /// regular file, what it writes goes to the temporary in large blocks as it comes. A stream
  /// failure (disk full, an I/O error) or an exception out of `produce` removes the temporary;
  /// the former throws WriteError with the system's reason, the latter is passed on.
  void write(const std::function<void(std::ostream &)> &produce);
  /// Renames the temporary over the target, or writes the kept content to standard output or
  /// into the special file.
  void commit();
  /// Whether the output is written as a stream at commit (standard output, a special file)
  /// rather than renamed into place; known after write.
  bool streamed() const { return targetPath == "-" || direct; }
  /// The target as given.
  const std::string &target() const { return targetPath; }
  /// The temporary's path while there is one, else empty.
  const std::string &temporary() const { return temporaryPath; }

private:
  void discard();

  std::string targetPath, temporaryPath;
  std::string resolvedPath;         // where the rename goes
  std::vector<std::string> pending; // what a streamed output gets, in blocks
  bool direct = false;              // a special file, written in place
  int temporaryFd = -1;             // open and locked until the rename: a live run's temporary
  int slot = -1;
};

/// Commits `files`, all or none: the streamed outputs first, then every rename at once with
/// SIGINT, SIGTERM and SIGHUP held back. Answers false, committing nothing more, when a cancel came
/// first.
bool commitAll(const std::vector<AtomicFile *> &files);

/// Removes, in `folder`, the temporaries of this program's naming that a killed run left: regular
/// files not locked by a live run and last changed before this process started. Answers how
/// many were removed; errors are ignored (the folder may not be readable).
int removeStaleTemporaries(const std::string &folder);

/// The marker in a temporary's name: `.NAME` + temporaryMarker + six random characters.
inline constexpr const char *temporaryMarker = ".crossweave-tmp.";

} // namespace crossweave::app
