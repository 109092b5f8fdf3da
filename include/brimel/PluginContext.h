// SPDX-License-Identifier: MIT
// The contexts a host hands to a plug-in factory.
#pragma once

#include <brimel/Export.h>

namespace brm {

class Graph;
class DataSet;
class PluginProgress;

/// What a host passes to a factory when it creates a plug-in.
class BRM_API PluginContext {
public:
  virtual ~PluginContext();
};

/// The context of an algorithm: the graph to work on, its parameters and a progress reporter,
/// all borrowed from the host.
class BRM_API AlgorithmContext : public PluginContext {
public:
  AlgorithmContext(Graph *graph = nullptr, DataSet *dataSet = nullptr,
                   PluginProgress *pluginProgress = nullptr)
      : graph(graph), dataSet(dataSet), pluginProgress(pluginProgress) {}

  Graph *graph;
  DataSet *dataSet;
  PluginProgress *pluginProgress;
};

} // namespace brm
