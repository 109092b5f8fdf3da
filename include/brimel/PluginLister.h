// SPDX-License-Identifier: MIT
// PluginLister: the host's registry of plug-in factories.
#pragma once

#include <brimel/Export.h>
#include <brimel/Plugin.h>

#include <string>
#include <vector>

namespace brm {

class PluginContext;

/// The process-wide registry of the factories that plug-in libraries register as they load.
class BRM_API PluginLister {
public:
  /// Registers `factory` under the name of the plug-in it makes, learnt by making and deleting
  /// one instance with a null context. A factory or a name already registered is ignored.
  static void registerPlugin(FactoryInterface *factory);
  /// The names of the registered plug-ins, in registration order.
  static std::vector<std::string> availablePlugins();
  /// Whether a plug-in of that name is registered.
  static bool pluginExists(const std::string &name);
  /// A new instance of the plug-in `name` for `context`, owned by the caller; null for an
  /// unknown name.
  static Plugin *getPluginObject(const std::string &name, PluginContext *context);
};

} // namespace brm
