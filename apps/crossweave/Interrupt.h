// SPDX-License-Identifier: MIT
// How the program answers SIGINT, SIGTERM and SIGHUP: the first signal asks the run to stop, the
// second cancels the whole program without leaving any output behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace crossweave::app {

namespace detail {
/// Signals counted so far; written by the handlers.
extern std::atomic<int> signalCount;
} // namespace detail

/// Whether any signal came: one relaxed load, cheap enough for every progress report.
inline bool anyInterruption() { return detail::signalCount.load(std::memory_order_relaxed) != 0; }

/// What the user has asked for by signals so far.
enum class Interruption { None, Stop, Cancel };

/// Installs the handlers of SIGINT, SIGTERM and SIGHUP (restarting interrupted system calls).
void installInterruptHandlers();
/// The request so far: none, stop (one signal) or cancel (two or more).
Interruption interruption();
/// Counts one signal as the handlers do, without raising it.
void noteInterruption();
/// Forgets every signal counted so far.
void resetInterruption();

/// Whether the first signal writes a line on standard error saying what a stop does in the
/// current phase and that another signal cancels, and the second one a line saying that the run
/// is cancelled. On a terminal (`onTerminal`) each line first ends the line the progress bar or
/// the echoed ^C stands on; elsewhere standard error gets no blank line.
void setStopNotice(bool shown, bool onTerminal);

/// Where the run is, for what a first signal means: before the search it ends the program with
/// nothing written; during it the search stops and what it found is written; after it the
/// result is complete and is written all the same.
enum class RunPhase { BeforeSearch, Search, AfterSearch };
/// Sets the phase the stop notice speaks of (BeforeSearch at start).
void setRunPhase(RunPhase phase);

/// Whether a cancel ends the process at once (Outcome::Cancelled, registered temporaries
/// removed). On
/// while reading and writing; off while the plug-in runs, so that it learns of the cancel itself.
void setCancelExitsAtOnce(bool atOnce);

/// Registers a temporary file to remove when a cancel ends the process; answers its slot, or -1
/// when every slot is taken or the path is too long (the file is then only removed normally).
int registerTemporary(const std::string &path);
/// Forgets the temporary of `slot` (a no-op for -1).
void unregisterTemporary(int slot);

/// Blocks SIGINT, SIGTERM and SIGHUP for the life of the object, so that a group of renames is not
/// torn by a cancel; a signal that comes meanwhile is handled when it ends.
class SignalBlock {
public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock &) = delete;
  SignalBlock &operator=(const SignalBlock &) = delete;
};

} // namespace crossweave::app
