// SPDX-License-Identifier: MIT
// From arrays to host graph and back. The plug-in only ever sees nodes and edges by host id,
// which are the array indices; its result is checked before it is handed out, so that a caller
// never maps a broken chain into its own graph.
#include "Planarization.h"

#include <crossweave/Parameters.h>

#include <brimel/Algorithm.h>
#include <brimel/DataSet.h>
#include <brimel/PluginContext.h>
#include <brimel/PluginLister.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <string>
#include <typeinfo>

namespace crossweave {

namespace {

const std::string pluginName = parameters::pluginName;

// One edge of a chain, as the result graph holds it.
struct ChainPiece {
  std::uint32_t source, target;
};

[[noreturn]] void inconsistent(const std::string &what) {
  throw RunError("the Crossweave plug-in returned an inconsistent result: " + what);
}

void appendEdge(PlanarDrawing &result, std::uint32_t source, std::uint32_t target,
                std::size_t origin) {
  result.edges.push_back(source);
  result.edges.push_back(target);
  result.edgeOrigin.push_back(static_cast<std::int32_t>(origin));
}

// The parameter a mode needs of the plug-in, if any.
const char *parameterOf(Mode mode) {
  switch (mode) {
  case Mode::exact:
    return parameters::exact;
  case Mode::snap:
    return parameters::snapRounding;
  case Mode::compatible:
    break;
  }
  return nullptr;
}

// The caller's reporter, with the plug-in's error kept for the message of a failed run.
class ErrorKeeper final : public brm::PluginProgress {
public:
  explicit ErrorKeeper(brm::PluginProgress &inner) : inner(inner) {}
  brm::ProgressState reportProgress(std::uint32_t step, std::uint32_t bound) override {
    return inner.reportProgress(step, bound);
  }
  void setReporterFlag(bool reporterFlag) override { inner.setReporterFlag(reporterFlag); }
  brm::ProgressState getState() const override { return inner.getState(); }
  void setMessage(const std::string &message) override { inner.setMessage(message); }
  void setError(const std::string &message) override {
    kept = message;
    inner.setError(message);
  }
  std::string kept;

private:
  brm::PluginProgress &inner;
};

const char *nameOf(Mode mode) {
  switch (mode) {
  case Mode::exact:
    return "exact";
  case Mode::snap:
    return "snap-rounding";
  case Mode::compatible:
    break;
  }
  return "compatible";
}

// Sets the thread count in the unsigned or signed integer type the plug-in declares it with;
// nothing when it declares none of them.
void setThreads(brm::DataSet &dataSet, const brm::ParameterDescription *parameter, unsigned count) {
  if (parameter == nullptr)
    return;
  const std::string &type = parameter->type;
  if (type == typeid(unsigned).name())
    dataSet.set(parameters::threads, count);
  else if (type == typeid(unsigned long).name())
    dataSet.set(parameters::threads, static_cast<unsigned long>(count));
  else if (type == typeid(int).name() && count <= unsigned(INT_MAX))
    dataSet.set(parameters::threads, static_cast<int>(count));
  else if (type == typeid(long).name())
    dataSet.set(parameters::threads, static_cast<long>(count));
}

} // namespace

bool exactModeAvailable() { return modeAvailable(Mode::exact); }

bool modeAvailable(Mode mode) {
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject(pluginName, nullptr));
  if (plugin == nullptr)
    return false;
  const char *parameter = parameterOf(mode);
  return parameter == nullptr ||
         (plugin->getParameters().find(parameter) != nullptr &&
          plugin->getParameters().find(parameters::doubleCoordinates) != nullptr);
}

namespace {

std::string coordinateName(std::size_t i) {
  return "node " + std::to_string(i / 2) + (i % 2 == 0 ? "'s x" : "'s y");
}

} // namespace

void checkDrawing(const DrawingView &drawing, Mode mode) {
  // Host ids are 32-bit and origin ids are ints.
  if (drawing.nodeCount >= std::size_t(INT_MAX) || drawing.edgeCount >= std::size_t(INT_MAX))
    throw DrawingArrayError("the drawing has too many nodes or edges for the host graph");
  for (std::size_t i = 0; i < 2 * drawing.nodeCount; ++i) {
    if (!std::isfinite(drawing.xy[i]))
      throw DrawingArrayError("node " + std::to_string(i / 2) +
                              " has a position that is not a finite number");
    if (mode != Mode::compatible)
      continue;
    const float narrow = static_cast<float>(drawing.xy[i]);
    if (!std::isfinite(narrow))
      throw DrawingArrayError(coordinateName(i) + " " + std::to_string(drawing.xy[i]) +
                              " is beyond single precision, in which the compatible mode "
                              "computes");
    if (narrow == 0 && drawing.xy[i] != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", drawing.xy[i]);
      throw DrawingArrayError(coordinateName(i) + " " + text +
                              " is 0 in single precision, in which the compatible mode computes");
    }
  }
  for (std::size_t i = 0; i < 2 * drawing.edgeCount; ++i)
    if (drawing.edges[i] >= drawing.nodeCount)
      throw DrawingArrayError("edge " + std::to_string(i / 2) + " names node " +
                              std::to_string(drawing.edges[i]) + " of " +
                              std::to_string(drawing.nodeCount));
}

HostGraph buildHostGraph(const DrawingView &drawing) {
  HostGraph host;
  host.graph.reset(brm::newGraph());
  brm::Graph &graph = *host.graph;
  graph.reserve(static_cast<unsigned>(drawing.nodeCount), static_cast<unsigned>(drawing.edgeCount));
  host.layout = graph.getLocalProperty<brm::LayoutProperty>("viewLayout");
  host.originalElts = graph.getLocalProperty<brm::IntegerProperty>("original elts");
  host.doubles->xy.assign(drawing.xy, drawing.xy + 2 * drawing.nodeCount);
  for (std::size_t i = 0; i < drawing.nodeCount; ++i)
    host.layout->setNodeValue(graph.createNode(),
                              brm::Coord(static_cast<float>(drawing.xy[2 * i]),
                                         static_cast<float>(drawing.xy[2 * i + 1])));
  for (std::size_t j = 0; j < drawing.edgeCount; ++j)
    graph.createEdge(brm::node(drawing.edges[2 * j]), brm::node(drawing.edges[2 * j + 1]));
  return host;
}

void runCrossweave(HostGraph &host, brm::PluginProgress &progress, const RunSettings &settings) {
  if (!brm::PluginLister::pluginExists(pluginName))
    throw RunError("no " + pluginName + " plug-in is registered");
  brm::DataSet dataSet;
  dataSet.set(parameters::coordinates, host.layout);
  dataSet.set(parameters::originalElts, host.originalElts);
  const Mode mode = settings.mode;
  // Entries beyond the host's own go in only when the mode needs them, so that the
  // compatible mode's data set is the one any Brimel host hands over.
  if (mode != Mode::compatible) {
    dataSet.set(parameters::doubleCoordinates, host.doubles.get());
    dataSet.set(parameters::exact, mode == Mode::exact);
    dataSet.set(parameters::snapRounding, mode == Mode::snap);
    dataSet.set(parameters::grid, settings.grid);
  }
  // The exact and snap modes tell why they could not finish; the compatible mode's reports
  // (n * n / 100 of them) go to the caller's reporter without a step between.
  ErrorKeeper reporter(progress);
  brm::PluginProgress *told = mode == Mode::compatible ? &progress : &reporter;
  brm::AlgorithmContext context(host.graph.get(), &dataSet, told);
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject(pluginName, &context));
  auto *algorithm = dynamic_cast<brm::Algorithm *>(plugin.get());
  if (algorithm == nullptr)
    throw RunError("the " + pluginName + " plug-in is not an algorithm");
  // A plug-in without the mode would ignore the entries and answer its default results.
  const char *parameter = parameterOf(mode);
  if (parameter != nullptr &&
      (algorithm->getParameters().find(parameter) == nullptr ||
       algorithm->getParameters().find(parameters::doubleCoordinates) == nullptr))
    throw RunError("the loaded " + pluginName + " plug-in has no " + nameOf(mode) +
                   " mode (it declares no \"" + parameter +
                   "\" parameter); run it in "
                   "its default mode instead");
  if (mode == Mode::snap && !(settings.grid >= 0 && std::isfinite(settings.grid)))
    throw RunError("the snap-rounding grid must be 0 or a finite size above 0");
  // A thread count changes the speed, not the result: a plug-in without it runs on one.
  setThreads(dataSet, algorithm->getParameters().find(parameters::threads), settings.threads);
  std::string why;
  if (!algorithm->check(why))
    throw RunError(pluginName + " cannot run: " + why);
  if (!algorithm->run()) {
    if (progress.getState() == brm::BRM_CANCEL)
      throw RunCancelled("the " + pluginName + " run was cancelled");
    throw RunError("the " + pluginName + " run did not succeed" +
                   (reporter.kept.empty() ? std::string() : ": " + reporter.kept));
  }
}

PlanarDrawing readResult(const HostGraph &host, const DrawingView &input, Mode mode) {
  const brm::Graph &graph = *host.graph;
  const std::size_t inputNodes = input.nodeCount, inputEdges = input.edgeCount;
  const std::size_t nodeCount = graph.getNodeCount();
  // Nodes are never removed and ids are handed out in order, so the crossing nodes are the ids
  // from inputNodes up; an empty drawing has no last node to look at.
  if (nodeCount < inputNodes ||
      (nodeCount > 0 && !graph.isElement(brm::node(static_cast<std::uint32_t>(nodeCount - 1)))))
    inconsistent("nodes are missing");

  // Chain pieces in ascending edge id; each chain's pieces are consecutive. (Edge ids and
  // counts are 32-bit in the host graph: so are these, 8 bytes an input edge.)
  constexpr std::uint32_t none = UINT32_MAX;
  std::vector<std::uint32_t> chainStart(inputEdges, none), chainLength(inputEdges, 0);
  std::vector<ChainPiece> pieces;
  {
    // Every edge present beyond the input's kept ones is a piece.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < inputEdges; ++i)
      kept += graph.isElement(brm::edge(static_cast<std::uint32_t>(i)));
    if (graph.getEdgeCount() > kept)
      pieces.reserve(graph.getEdgeCount() - kept);
    const std::unique_ptr<brm::Iterator<brm::edge>> it(graph.getAllEdges());
    std::size_t previous = none;
    while (it->hasNext()) {
      const brm::edge e = it->next();
      const std::pair<brm::node, brm::node> &ends = graph.getEnds(e);
      if (e.id < inputEdges) {
        if (ends.first.id != input.edges[2 * e.id] || ends.second.id != input.edges[2 * e.id + 1])
          inconsistent("edge " + std::to_string(e.id) + " changed its ends");
        continue;
      }
      const int origin = host.originalElts->getEdgeValue(e);
      if (origin < 0 || std::size_t(origin) >= inputEdges ||
          graph.isElement(brm::edge(static_cast<std::uint32_t>(origin))))
        inconsistent("edge " + std::to_string(e.id) + " replaces no removed edge");
      const std::size_t replaced = std::size_t(origin);
      if (chainStart[replaced] == none)
        chainStart[replaced] = static_cast<std::uint32_t>(pieces.size());
      else if (previous != replaced)
        inconsistent("the chain of edge " + std::to_string(replaced) + " is not consecutive");
      ++chainLength[replaced];
      pieces.push_back(ChainPiece{ends.first.id, ends.second.id});
      previous = replaced;
    }
  }
  for (std::size_t i = 0; i < inputEdges; ++i) {
    if (graph.isElement(brm::edge(static_cast<std::uint32_t>(i))))
      continue;
    if (chainLength[i] == 0)
      inconsistent("edge " + std::to_string(i) + " was removed without a chain");
    std::uint32_t at = input.edges[2 * i];
    for (std::size_t k = 0; k < chainLength[i]; ++k) {
      const ChainPiece &piece = pieces[chainStart[i] + k];
      // The exact mode splits an edge at the input nodes inside it, too.
      if (piece.source != at)
        inconsistent("the chain of edge " + std::to_string(i) + " is broken");
      at = piece.target;
    }
    if (at != input.edges[2 * i + 1])
      inconsistent("the chain of edge " + std::to_string(i) + " misses its target");
  }

  PlanarDrawing result;
  result.xy.reserve(2 * nodeCount);
  result.nodeOrigin.reserve(nodeCount);
  const bool onDoubles = mode != Mode::compatible;
  if (onDoubles && host.doubles->xy.size() < 2 * nodeCount)
    inconsistent("positions are missing");
  for (std::size_t id = 0; id < nodeCount; ++id) {
    if (onDoubles) {
      result.xy.push_back(host.doubles->xy[2 * id]);
      result.xy.push_back(host.doubles->xy[2 * id + 1]);
    } else {
      const brm::Coord at = host.layout->getNodeValue(brm::node(static_cast<std::uint32_t>(id)));
      result.xy.push_back(at.getX());
      result.xy.push_back(at.getY());
    }
    result.nodeOrigin.push_back(id < inputNodes ? static_cast<std::int32_t>(id) : -1);
  }
  const std::size_t edgeCount = graph.getEdgeCount();
  result.edges.reserve(2 * edgeCount);
  result.edgeOrigin.reserve(edgeCount);
  for (std::size_t i = 0; i < inputEdges; ++i) {
    if (chainLength[i] == 0) {
      appendEdge(result, input.edges[2 * i], input.edges[2 * i + 1], i);
      continue;
    }
    for (std::size_t k = 0; k < chainLength[i]; ++k)
      appendEdge(result, pieces[chainStart[i] + k].source, pieces[chainStart[i] + k].target, i);
  }
  return result;
}

PlanarDrawing planarize(const DrawingView &drawing, const RunSettings &settings) {
  checkDrawing(drawing, settings.mode);
  HostGraph host = buildHostGraph(drawing);
  brm::SimplePluginProgress silent;
  brm::PluginProgress &progress = settings.progress != nullptr ? *settings.progress : silent;
  runCrossweave(host, progress, settings);
  PlanarDrawing result = readResult(host, drawing, settings.mode);
  result.stopped = progress.getState() == brm::BRM_STOP;
  return result;
}

} // namespace crossweave
