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

// The declaration of parameter `name` by `plugin`, or null.
const brm::ParameterDescription *declared(const brm::Plugin &plugin, const char *name) {
  return plugin.getParameters().find(name);
}

template <typename T> bool declaredAs(const brm::ParameterDescription *parameter) {
  return parameter != nullptr && parameter->type == typeid(T).name();
}

// Sets `value` under `name` in the unsigned or signed integer type the plug-in declares it with;
// false when it declares none of them.
bool setInteger(brm::DataSet &dataSet, const brm::ParameterDescription *parameter,
                const char *name, unsigned value) {
  if (declaredAs<unsigned>(parameter))
    dataSet.set(name, value);
  else if (declaredAs<unsigned long>(parameter))
    dataSet.set(name, static_cast<unsigned long>(value));
  else if (declaredAs<int>(parameter) && value <= unsigned(INT_MAX))
    dataSet.set(name, static_cast<int>(value));
  else if (declaredAs<long>(parameter))
    dataSet.set(name, static_cast<long>(value));
  else
    return false;
  return true;
}

// Puts the mode and the options of `settings` into `dataSet` as `plugin` declares them. A
// plug-in with a "mode" parameter takes the mode by name; an older one knows the exact mode by
// its "exact" switch and has no snap mode. Options left unset are not passed at all, so that a
// plug-in that does not know them runs as it always did.
void passSettings(const brm::Plugin &plugin, const RunSettings &settings,
                  brm::DataSet &dataSet) {
  const std::string loaded = "the loaded " + pluginName + " plug-in";
  if (declaredAs<std::string>(declared(plugin, parameters::mode))) {
    dataSet.set(parameters::mode, std::string(modeName(settings.mode)));
  } else if (settings.mode == Mode::snap) {
    throw RunError(loaded + " has no snap mode (it declares no \"" + parameters::mode +
                   "\" parameter); run it in the exact or the compatible mode");
  } else {
    const bool exact = settings.mode == Mode::exact;
    // A plug-in without the switch would ignore it and answer its default results as exact.
    if (exact && declared(plugin, parameters::exact) == nullptr)
      throw RunError(loaded + " has no exact mode (it declares no \"" + parameters::exact +
                     "\" parameter); run it in its default mode instead");
    dataSet.set(parameters::exact, exact);
  }
  if (settings.grid != 0) {
    if (!std::isfinite(settings.grid) || settings.grid < 0)
      throw RunError("the grid spacing must be a positive finite number");
    if (!declaredAs<double>(declared(plugin, parameters::grid)))
      throw RunError(loaded + " takes no grid spacing (it declares no \"" + parameters::grid +
                     "\" parameter of type double)");
    dataSet.set(parameters::grid, settings.grid);
  }
  // A thread count changes the speed, not the result: a plug-in without it runs on one.
  if (settings.threads != 0)
    setInteger(dataSet, declared(plugin, parameters::threads), parameters::threads,
               settings.threads);
}

} // namespace

const char *modeName(Mode mode) {
  switch (mode) {
  case Mode::exact:
    return parameters::exactMode;
  case Mode::snap:
    return parameters::snapMode;
  case Mode::compatible:
    break;
  }
  return parameters::compatibleMode;
}

bool exactModeAvailable() { return modeAvailable(Mode::exact); }

bool modeAvailable(Mode mode) {
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject(pluginName, nullptr));
  if (plugin == nullptr)
    return false;
  // A plug-in that takes the mode by name is trusted to have the three.
  if (declaredAs<std::string>(declared(*plugin, parameters::mode)))
    return true;
  return mode == Mode::compatible ||
         (mode == Mode::exact && declared(*plugin, parameters::exact) != nullptr);
}

void checkDrawing(const DrawingView &drawing) {
  // Host ids are 32-bit and origin ids are ints.
  if (drawing.nodeCount >= std::size_t(INT_MAX) || drawing.edgeCount >= std::size_t(INT_MAX))
    throw DrawingArrayError("the drawing has too many nodes or edges for the host graph");
  for (std::size_t i = 0; i < 2 * drawing.nodeCount; ++i)
    if (!std::isfinite(drawing.xy[i]))
      throw DrawingArrayError("node " + std::to_string(i / 2) +
                              " has a position that is not a finite number");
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
  for (std::size_t i = 0; i < drawing.nodeCount; ++i)
    host.layout->setNodeValue(graph.createNode(),
                              brm::Coord(drawing.xy[2 * i], drawing.xy[2 * i + 1]));
  for (std::size_t j = 0; j < drawing.edgeCount; ++j)
    graph.createEdge(brm::node(drawing.edges[2 * j]), brm::node(drawing.edges[2 * j + 1]));
  return host;
}

void runCrossweave(HostGraph &host, brm::PluginProgress &progress, bool exact) {
  RunSettings settings;
  settings.mode = exact ? Mode::exact : Mode::compatible;
  runCrossweave(host, progress, settings);
}

void runCrossweave(HostGraph &host, brm::PluginProgress &progress, const RunSettings &settings) {
  if (!brm::PluginLister::pluginExists(pluginName))
    throw RunError("no " + pluginName + " plug-in is registered");
  brm::DataSet dataSet;
  dataSet.set(parameters::coordinates, host.layout);
  dataSet.set(parameters::originalElts, host.originalElts);
  brm::AlgorithmContext context(host.graph.get(), &dataSet, &progress);
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject(pluginName, &context));
  auto *algorithm = dynamic_cast<brm::Algorithm *>(plugin.get());
  if (algorithm == nullptr)
    throw RunError("the " + pluginName + " plug-in is not an algorithm");
  // The context holds the data set by address: what is set now reaches the run.
  passSettings(*algorithm, settings, dataSet);
  std::string why;
  if (!algorithm->check(why))
    throw RunError(pluginName + " cannot run: " + why);
  if (!algorithm->run()) {
    if (progress.getState() == brm::BRM_CANCEL)
      throw RunCancelled("the " + pluginName + " run was cancelled");
    throw RunError("the " + pluginName + " run did not succeed");
  }
}

PlanarDrawing readResult(const HostGraph &host, const DrawingView &input) {
  const brm::Graph &graph = *host.graph;
  const std::size_t inputNodes = input.nodeCount, inputEdges = input.edgeCount;
  const std::size_t nodeCount = graph.getNodeCount();
  // Nodes are never removed and ids are handed out in order, so the crossing nodes are the ids
  // from inputNodes up; an empty drawing has no last node to look at.
  if (nodeCount < inputNodes ||
      (nodeCount > 0 && !graph.isElement(brm::node(static_cast<std::uint32_t>(nodeCount - 1)))))
    inconsistent("nodes are missing");

  // Chain pieces in ascending edge id; each chain's pieces are consecutive.
  constexpr std::size_t none = SIZE_MAX;
  std::vector<std::size_t> chainStart(inputEdges, none), chainLength(inputEdges, 0);
  std::vector<ChainPiece> pieces;
  {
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
        chainStart[replaced] = pieces.size();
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
  for (std::size_t id = 0; id < nodeCount; ++id) {
    const brm::Coord at = host.layout->getNodeValue(brm::node(static_cast<std::uint32_t>(id)));
    result.xy.push_back(at.getX());
    result.xy.push_back(at.getY());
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
  checkDrawing(drawing);
  HostGraph host = buildHostGraph(drawing);
  brm::SimplePluginProgress silent;
  brm::PluginProgress &progress = settings.progress != nullptr ? *settings.progress : silent;
  runCrossweave(host, progress, settings);
  PlanarDrawing result = readResult(host, drawing);
  result.stopped = progress.getState() == brm::BRM_STOP;
  return result;
}

} // namespace crossweave
