// SPDX-License-Identifier: MIT
// The silent progress reporter.
#include <brimel/PluginProgress.h>

namespace brm {

PluginProgress::~PluginProgress() = default;
// The base class drops the text; SimplePluginProgress stores it instead.
void PluginProgress::setError(const std::string &) {}

// Both arguments are ignored and nothing is shown: the caller gets the stored state, the same
// answer getState() gives.
ProgressState SimplePluginProgress::reportProgress(std::uint32_t, std::uint32_t) { return state; }
void SimplePluginProgress::setReporterFlag(bool reporterFlag) { flag = reporterFlag; }
ProgressState SimplePluginProgress::getState() const { return state; }
void SimplePluginProgress::setMessage(const std::string &message) { lastMessage = message; }
// Each call overwrites the previous error, so just the latest survives.
void SimplePluginProgress::setError(const std::string &message) { lastError = message; }

} // namespace brm
