// SPDX-License-Identifier: MIT
// Algorithm: the base of plug-ins that work on a graph.
#pragma once

#include <brimel/DataSet.h>
#include <brimel/Graph.h>
#include <brimel/Plugin.h>
#include <brimel/PluginContext.h>
#include <brimel/PluginProgress.h>

#include <string>

namespace brm {

/// The category name of algorithm plug-ins.
static const std::string ALGORITHM_CATEGORY = "Algorithm";

/// A plug-in that runs on a graph, with parameters from a data set and a progress reporter.
class BRM_API Algorithm : public Plugin {
public:
  /// Takes graph, progress reporter and data set from `context`, an AlgorithmContext, or leaves
  /// them null when `context` is null.
  explicit Algorithm(const PluginContext *context)
      : graph(nullptr), pluginProgress(nullptr), dataSet(nullptr) {
    if (context != nullptr) {
      const AlgorithmContext *algorithmContext = static_cast<const AlgorithmContext *>(context);
      graph = algorithmContext->graph;
      pluginProgress = algorithmContext->pluginProgress;
      dataSet = algorithmContext->dataSet;
    }
  }

  std::string icon() const override { return ":/brimel/gui/icons/32/plugin_algorithm.png"; }
  std::string category() const override { return ALGORITHM_CATEGORY; }
  /// Runs the algorithm on `graph`; answers whether the result may be used.
  virtual bool run() = 0;
  /// Whether the algorithm can run; `errorMessage` says why not.
  virtual bool check(std::string &errorMessage) {
    (void)errorMessage;
    return true;
  }

  Graph *graph;
  PluginProgress *pluginProgress;
  DataSet *dataSet;
};

} // namespace brm
