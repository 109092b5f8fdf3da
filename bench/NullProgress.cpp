// The reporter that does nothing.
#include "NullProgress.h"

namespace crossweave_bench {

namespace {

class NullProgress final : public brm::PluginProgress {
public:
  brm::ProgressState reportProgress(std::uint32_t, std::uint32_t) override {
    return brm::BRM_CONTINUE;
  }
  void setReporterFlag(bool) override {}
  brm::ProgressState getState() const override { return brm::BRM_CONTINUE; }
  void setMessage(const std::string &) override {}
};

} // namespace

std::unique_ptr<brm::PluginProgress> makeNullProgress() { return std::make_unique<NullProgress>(); }

} // namespace crossweave_bench
