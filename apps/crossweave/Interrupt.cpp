// SPDX-License-Identifier: MIT
// Signal handlers that only count, plus the async-signal-safe removal of temporaries on a cancel.
#include "Interrupt.h"

#include "Outcome.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace crossweave::app {

std::atomic<int> detail::signalCount{0};

namespace {

constexpr std::size_t slotCount = 8;
constexpr std::size_t pathCapacity = 4096;

std::atomic<bool> exitAtOnce{true};
std::atomic<bool> stopNotice{false};

std::atomic<RunPhase> runPhase{RunPhase::BeforeSearch};

std::atomic<bool> noticeOnTerminal{false};

// One text per phase, as the handler may only write what is already in memory.
const char beforeSearchNotice[] =
    "crossweave: stopping before the search: nothing will be written\n";
const char searchNotice[] =
    "crossweave: stopping; what was found so far will be written (Ctrl-C again cancels)\n";
const char afterSearchNotice[] = "crossweave: the search is done; a stop changes nothing now, "
                                 "the whole result is written (Ctrl-C again cancels)\n";
const char cancelNotice[] = "crossweave: cancelled: nothing is written\n";

void writeNotice(const char *text) {
  if (noticeOnTerminal.load()) {
    const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void writeStopNotice() {
  const RunPhase phase = runPhase.load();
  writeNotice(phase == RunPhase::BeforeSearch ? beforeSearchNotice
              : phase == RunPhase::Search     ? searchNotice
                                              : afterSearchNotice);
}

// Static buffers: the handler may only read memory that is never freed or moved.
char temporaryPaths[slotCount][pathCapacity];
std::atomic<bool> slotInUse[slotCount];
std::atomic<bool> slotActive[slotCount];

void removeTemporaries() {
  for (std::size_t i = 0; i < slotCount; ++i)
    if (slotActive[i].load())
      ::unlink(temporaryPaths[i]);
}

extern "C" void onSignal(int) {
  const int count = detail::signalCount.fetch_add(1) + 1;
  if (count <= 2 && stopNotice.load()) {
    const int savedErrno = errno; // the interrupted code may be about to read it
    if (count == 1)
      writeStopNotice();
    else
      writeNotice(cancelNotice);
    errno = savedErrno;
  }
  if (count >= 2 && exitAtOnce.load()) {
    removeTemporaries();
    ::_exit(exitStatus(Outcome::Cancelled));
  }
}

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal or a lost session sends SIGHUP: a stop as a kill(1) is, not a death that
  // leaves temporaries behind.
  sigaddset(&set, SIGHUP);
  return set;
}

} // namespace

void installInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

Interruption interruption() {
  const int count = detail::signalCount.load(std::memory_order_relaxed);
  return count == 0 ? Interruption::None : count == 1 ? Interruption::Stop : Interruption::Cancel;
}

void noteInterruption() { detail::signalCount.fetch_add(1); }

void resetInterruption() { detail::signalCount.store(0); }

void setStopNotice(bool shown, bool onTerminal) {
  stopNotice.store(shown);
  noticeOnTerminal.store(onTerminal);
}

void setRunPhase(RunPhase phase) { runPhase.store(phase); }

void setCancelExitsAtOnce(bool atOnce) {
  exitAtOnce.store(atOnce);
  // A cancel that came while it was off is honoured now.
  if (atOnce && detail::signalCount.load() >= 2) {
    removeTemporaries();
    ::_exit(exitStatus(Outcome::Cancelled));
  }
}

int registerTemporary(const std::string &path) {
  if (path.size() >= pathCapacity)
    return -1;
  for (std::size_t i = 0; i < slotCount; ++i) {
    bool expected = false;
    if (slotInUse[i].compare_exchange_strong(expected, true)) {
      std::memcpy(temporaryPaths[i], path.c_str(), path.size() + 1);
      slotActive[i].store(true);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void unregisterTemporary(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slotCount)
    return;
  slotActive[slot].store(false);
  slotInUse[slot].store(false);
}

SignalBlock::SignalBlock() {
  const sigset_t set = interruptSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

SignalBlock::~SignalBlock() {
  const sigset_t set = interruptSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace crossweave::app
