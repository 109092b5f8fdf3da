// SPDX-License-Identifier: MIT
// The registry of plug-in factories, filled by the libraries' static initialisation.
#include <brimel/PluginLister.h>

#include <memory>
#include <mutex>
#include <utility>

namespace brm {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, FactoryInterface *>> factories;
};

// Built on first use: libraries register while they load, possibly before any static of this
// library would otherwise be constructed.
Registry &registry() {
  static Registry instance;
  return instance;
}

} // namespace

void PluginLister::registerPlugin(FactoryInterface *factory) {
  if (factory == nullptr)
    return;
  const std::unique_ptr<Plugin> probe(factory->createPluginObject(nullptr));
  if (!probe)
    return;
  const std::string name = probe->name();
  Registry &r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto &entry : r.factories)
    if (entry.second == factory || entry.first == name)
      return;
  r.factories.emplace_back(name, factory);
}

std::vector<std::string> PluginLister::availablePlugins() {
  Registry &r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto &entry : r.factories)
    names.push_back(entry.first);
  return names;
}

bool PluginLister::pluginExists(const std::string &name) {
  Registry &r = registry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto &entry : r.factories)
    if (entry.first == name)
      return true;
  return false;
}

Plugin *PluginLister::getPluginObject(const std::string &name, PluginContext *context) {
  FactoryInterface *factory = nullptr;
  {
    Registry &r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &entry : r.factories)
      if (entry.first == name)
        factory = entry.second;
  }
  return factory == nullptr ? nullptr : factory->createPluginObject(context);
}

} // namespace brm
