// Placeholder entry point until the command-line host lands: lists the plug-ins it finds.
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <iostream>

int main() {
  std::vector<std::string> errors;
  brm::PluginLibraryLoader::loadPluginsFromDir(CROSSWEAVE_BUILD_PLUGIN_DIR, errors);
  for (const std::string &e : errors)
    std::cerr << e << '\n';
  for (const std::string &name : brm::PluginLister::availablePlugins())
    std::cout << name << '\n';
  return errors.empty() ? 0 : 1;
}
