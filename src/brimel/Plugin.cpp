// SPDX-License-Identifier: MIT
// The release numbers and other answers every plug-in inherits from the host.
#include <brimel/Plugin.h>
#include <brimel/PluginContext.h>

namespace brm {

namespace {

// Field `index` (0 for major, 1 for minor) of a dotted release text; empty when absent.
std::string releaseField(const std::string &release, int index) {
  std::string::size_type begin = 0;
  for (int i = 0; i < index; ++i) {
    begin = release.find('.', begin);
    if (begin == std::string::npos)
      return std::string();
    ++begin;
  }
  return release.substr(begin, release.find('.', begin) - begin);
}

} // namespace

Plugin::~Plugin() = default;

std::string Plugin::major() const { return releaseField(release(), 0); }
std::string Plugin::minor() const { return releaseField(release(), 1); }
std::string Plugin::brimelMajor() const { return releaseField(brimelRelease(), 0); }
std::string Plugin::brimelMinor() const { return releaseField(brimelRelease(), 1); }
int Plugin::id() const { return 0; }
std::string Plugin::programmingLanguage() const { return "C++"; }

PluginContext::~PluginContext() = default;

} // namespace brm
