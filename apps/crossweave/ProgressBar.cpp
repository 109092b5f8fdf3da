// SPDX-License-Identifier: MIT
// Drawing the bar, and the report path that must cost almost nothing per call.
#include "ProgressBar.h"

#include "Interrupt.h"

#include <algorithm>
#include <cstdio>

namespace crossweave::app {

namespace {

brm::ProgressState currentState() {
  switch (interruption()) {
  case Interruption::None:
    return brm::BRM_CONTINUE;
  case Interruption::Stop:
    return brm::BRM_STOP;
  case Interruption::Cancel:
    break;
  }
  return brm::BRM_CANCEL;
}

} // namespace

namespace {

// m:ss
std::string minutesAndSeconds(std::chrono::steady_clock::duration elapsed) {
  const long seconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld", seconds / 60, seconds % 60);
  return buffer;
}

} // namespace

std::string formatPhaseLine(const std::string &message,
                            std::chrono::steady_clock::duration elapsed) {
  return message + "  " + minutesAndSeconds(elapsed);
}

std::string formatProgressLine(const std::string &message, std::uint64_t step, std::uint64_t bound,
                               std::chrono::steady_clock::duration elapsed, int width) {
  std::string line = message.empty() ? std::string() : message + " ";
  // The plug-in's bound grows with every crossing it finds and may be 0 or lag behind the step.
  const bool known = bound != 0;
  const double done = known ? std::min(1.0, double(step) / double(bound)) : 0.0;
  const int filled = static_cast<int>(done * width);
  line += '[';
  for (int i = 0; i < width; ++i)
    line += known ? (i < filled ? '#' : '.') : '?';
  line += "] ";
  char buffer[16];
  if (known)
    std::snprintf(buffer, sizeof buffer, "%3d%%  ", static_cast<int>(done * 100));
  else
    std::snprintf(buffer, sizeof buffer, "  ?%%  ");
  line += buffer;
  return line + minutesAndSeconds(elapsed);
}

ProgressBar::ProgressBar(std::FILE *out, bool visible, Clock clock)
    : out(out), visible(visible), clock(clock) {
  if (visible)
    start = lastDraw = clock();
}

brm::ProgressState ProgressBar::reportProgress(std::uint32_t step, std::uint32_t bound) {
  // A hidden bar without a signal answers at the cost of one load: the plug-in reports every
  // 100 pairs, billions of times on large drawings. The rest is out of line, so that this path
  // saves no registers.
  if (!visible && !anyInterruption())
    return brm::BRM_CONTINUE;
  return reportShown(step, bound);
}

brm::ProgressState ProgressBar::reportShown(std::uint32_t step, std::uint32_t bound) {
  const brm::ProgressState state = currentState();
  if (state != brm::BRM_CONTINUE)
    stopped = true;
  if (visible) {
    // The plug-in's step only grows, so a smaller one has wrapped past 2^32.
    if (step < lastStep)
      ++wraps;
    lastStep = step;
    if (callsUntilClock == 0) {
      callsUntilClock = callsPerClockRead;
      const auto now = clock();
      if (!drawn || now - lastDraw >= redrawInterval) {
        // The bound is the expected units plus what crossings add, less than 2^32 more.
        const std::uint64_t fullBound =
            expected == 0
                ? bound
                : expected +
                      static_cast<std::uint32_t>(bound - static_cast<std::uint32_t>(expected));
        draw(wraps << 32 | step, fullBound, now);
      }
    }
    --callsUntilClock;
  }
  return state;
}

void ProgressBar::setReporterFlag(bool) {}

brm::ProgressState ProgressBar::getState() const { return currentState(); }

void ProgressBar::setMessage(const std::string &text) { message = text; }

void ProgressBar::draw(std::uint64_t step, std::uint64_t bound,
                       std::chrono::steady_clock::time_point now) {
  const std::string line = formatProgressLine(message, step, bound, now - start, 30);
  std::fprintf(out, "\r%s\033[K", line.c_str());
  std::fflush(out);
  drawn = true;
  lastDraw = now;
}

void ProgressBar::showPhase(const std::string &name) {
  phase = name;
  if (!visible)
    return;
  const auto now = clock();
  std::fprintf(out, "\r%s\033[K", formatPhaseLine(phase, now - start).c_str());
  std::fflush(out);
  drawn = true;
  lastDraw = now;
}

void ProgressBar::phaseBytes(std::uint64_t bytes) {
  if (!visible)
    return;
  const auto now = clock();
  if (now - lastDraw < redrawInterval)
    return;
  char size[32];
  std::snprintf(size, sizeof size, "%.0f MB  ", static_cast<double>(bytes) / 1e6);
  std::fprintf(out, "\r%s\033[K", formatPhaseLine(size + phase, now - start).c_str());
  std::fflush(out);
  drawn = true;
  lastDraw = now;
}

void ProgressBar::finish() {
  if (drawn) {
    std::fputs("\r\033[K", out);
    std::fflush(out);
    drawn = false;
  }
}

ShownBytes::ShownBytes(std::ostream &target, ProgressBar &bar)
    : target(target), bar(bar), buffer(1 << 16) {
  setp(buffer.data(), buffer.data() + buffer.size());
}

bool ShownBytes::pass() {
  const auto size = static_cast<std::streamsize>(pptr() - pbase());
  target.write(pbase(), size);
  passed += static_cast<std::uint64_t>(size);
  setp(buffer.data(), buffer.data() + buffer.size());
  bar.phaseBytes(passed);
  return static_cast<bool>(target);
}

ShownBytes::int_type ShownBytes::overflow(int_type c) {
  if (!pass())
    return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int ShownBytes::sync() { return pass() ? 0 : -1; }

} // namespace crossweave::app
