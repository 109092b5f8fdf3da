// SPDX-License-Identifier: MIT
// A host of another author: loads its own plug-in and the installed ones, and runs both.
#include <brimel/Algorithm.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <iostream>
#include <memory>

// Both libraries are loaded first, since the loop can only get plug-ins the lister knows by name.
// One graph, one progress object and one context then serve both algorithms in turn, and a failure
// to load, create or run ends the process with status 1.
int main() {
  std::string error;
  std::vector<std::string> errors;
  if (!brm::PluginLibraryLoader::loadPluginLibrary(ECHO_PLUGIN, error) ||
      !brm::PluginLibraryLoader::loadPluginsFromDir(BRIMEL_PLUGIN_DIR, errors)) {
    std::cerr << error << (errors.empty() ? "" : errors.front()) << '\n';
    return 1;
  }
  std::unique_ptr<brm::Graph> graph(brm::newGraph());
  graph->getLocalProperty<brm::LayoutProperty>("viewLayout");
  // Echo's run() succeeds only on a graph of exactly two nodes.
  graph->createNode();
  graph->createNode();
  brm::SimplePluginProgress progress;
  brm::AlgorithmContext context(graph.get(), nullptr, &progress);
  for (const char *name : {"Echo", "Crossweave"}) {
    std::unique_ptr<brm::Plugin> plugin(brm::PluginLister::getPluginObject(name, &context));
    auto *algorithm = dynamic_cast<brm::Algorithm *>(plugin.get());
    // A null here covers both no plug-in under that name and one that is not an algorithm.
    if (algorithm == nullptr || !algorithm->run()) {
      std::cerr << name << " did not run\n";
      return 1;
    }
    std::cout << algorithm->name() << ' ' << algorithm->release() << '\n';
  }
  return 0;
}
