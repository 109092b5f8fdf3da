// SPDX-License-Identifier: MIT
// The reporter that does nothing.
#include "NullProgress.h"

namespace crossweave_bench {

namespace {

class NullProgress final : public brm::PluginProgress {
public:
  // Both arguments are ignored and the answer is constant, so this reporter never asks a run to
  // stop.
  brm::ProgressState reportProgress(std::uint32_t, std::uint32_t) override {
    return brm::BRM_CONTINUE;
  }
  void setReporterFlag(bool) override {}
  brm::ProgressState getState() const override { return brm::BRM_CONTINUE; }
  void setMessage(const std::string &) override {}
};

class CountingProgress final : public brm::PluginProgress {
public:
  brm::ProgressState reportProgress(std::uint32_t, std::uint32_t) override {
    // A plain increment, not an atomic one: a reporter must not be called from two threads at
    // once.
    ++reports;
    return brm::BRM_CONTINUE;
  }
  void setReporterFlag(bool) override {}
  brm::ProgressState getState() const override { return brm::BRM_CONTINUE; }
  void setMessage(const std::string &) override {}

private:
  std::uint64_t reports = 0;
};

} // namespace

// The caller owns the reporter and sees only the base type, since the class itself is local to
// this file.
std::unique_ptr<brm::PluginProgress> makeCountingProgress() {
  return std::make_unique<CountingProgress>();
}

std::unique_ptr<brm::PluginProgress> makeNullProgress() { return std::make_unique<NullProgress>(); }

} // namespace crossweave_bench
