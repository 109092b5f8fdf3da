// SPDX-License-Identifier: MIT
// What the plug-in tests share: the plug-in loaded as a host loads it, a recording progress
// reporter, and small drawings.
#pragma once

#include <brimel/Algorithm.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace crossweave_test {

/// Loads the built plug-in once; later calls do nothing.
inline void loadPlugin() {
  std::string error;
  ASSERT_TRUE(brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_PLUGIN_FILE, error)) << error;
}

/// A new Crossweave instance for `context` (may be null), loaded through the registry.
inline std::unique_ptr<brm::Algorithm> makeCrossweave(brm::PluginContext *context) {
  loadPlugin();
  brm::Plugin *plugin = brm::PluginLister::getPluginObject("Crossweave", context);
  return std::unique_ptr<brm::Algorithm>(dynamic_cast<brm::Algorithm *>(plugin));
}

/// Records every call and answers `answer` from the call numbered `endAt` (1-based) on.
class RecordingProgress : public brm::PluginProgress {
public:
  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override {
    reports.emplace_back(step, bound);
    return (endAt != 0 && reports.size() >= endAt) ? answer : brm::BRM_CONTINUE;
  }
  void setReporterFlag(bool flag) override { calls.push_back(flag ? "flag:true" : "flag:false"); }
  brm::ProgressState getState() const override {
    ++stateReads;
    return state;
  }
  void setMessage(const std::string &message) override { calls.push_back("message:" + message); }
  void setError(const std::string &message) override { calls.push_back("error:" + message); }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;
  std::vector<std::string> calls;
  std::size_t endAt = 0;
  brm::ProgressState answer = brm::BRM_STOP;
  brm::ProgressState state = brm::BRM_STOP;
  mutable int stateReads = 0;
};

/// A drawing: a graph with a "viewLayout", nodes placed as given, edges between them.
struct Drawing {
  std::unique_ptr<brm::Graph> graph{brm::newGraph()};
  brm::LayoutProperty *layout = graph->getLocalProperty<brm::LayoutProperty>("viewLayout");

  brm::node add(float x, float y, float z = 0) {
    const brm::node n = graph->createNode();
    layout->setNodeValue(n, brm::Coord(x, y, z));
    return n;
  }
  brm::edge link(brm::node a, brm::node b) { return graph->createEdge(a, b); }
  brm::edge segment(float x1, float y1, float x2, float y2) {
    const brm::node source = add(x1, y1);
    return link(source, add(x2, y2));
  }
};

/// Runs Crossweave on `d` with `progress` and, when given, the output property; in its exact
/// mode when `exact`.
inline bool runCrossweave(Drawing &d, brm::PluginProgress &progress,
                          brm::IntegerProperty *originalElts = nullptr,
                          brm::LayoutProperty *coordinates = nullptr, bool exact = false) {
  brm::DataSet dataSet;
  if (originalElts != nullptr)
    dataSet.set("original elts", originalElts);
  if (coordinates != nullptr)
    dataSet.set("coordinates", coordinates);
  if (exact)
    dataSet.set("exact", true);
  brm::AlgorithmContext context(d.graph.get(), &dataSet, &progress);
  std::unique_ptr<brm::Algorithm> algorithm = makeCrossweave(&context);
  return algorithm->run();
}

} // namespace crossweave_test
