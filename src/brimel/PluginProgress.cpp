// The silent progress reporter.
#include <brimel/PluginProgress.h>

namespace brm {

PluginProgress::~PluginProgress() = default;

ProgressState SimplePluginProgress::reportProgress(std::uint32_t, std::uint32_t) { return state; }
void SimplePluginProgress::setReporterFlag(bool reporterFlag) { flag = reporterFlag; }
ProgressState SimplePluginProgress::getState() const { return state; }
void SimplePluginProgress::setMessage(const std::string &message) { lastMessage = message; }

} // namespace brm
