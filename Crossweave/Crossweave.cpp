// The plug-in: metadata, parameters, registration, and the run that drives the crossing search
// and the edge subdivision.
#include "Crossweave.h"

#include "CrossingMap.h"
#include "CrossingSearch.h"
#include "FastSearch.h"
#include "ProgressCounter.h"
#include "SegmentIntersection.h"
#include "Subdivision.h"

#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>
#include <brimel/PluginLister.h>

#include <memory>

namespace {

const char *const paramHelp[2] = {
    // coordinates
    "<!DOCTYPE html><html><head><style type=\"text/css\">"
    ".body { font-family: \"Segoe UI\", Candara, \"Bitstream Vera Sans\", \"DejaVu Sans\", "
    "\"Bitstream Vera Sans\", \"Trebuchet MS\", Verdana, \"Verdana Ref\", sans-serif; }"
    "    .paramtable { width: 100%; border: 0px; border-bottom: 1px solid #C9C9C9; padding: 5px; }"
    "    .help { font-style: italic; font-size: 90%; }"
    "    .b { padding-left: 5px; }"
    "</style></head><body><table border=\"0\" class=\"paramtable\">"
    "<tr><td><b>Type</b><td class=\"b\">LayoutProperty</td></tr>"
    "<tr><td><b>Values</b><td class=\"b\">Any layout property</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">viewLayout</td></tr>"
    "</table><p class=\"help\">Choose the input coordinates of nodes and edges</p></body></html>",
    // original elts
    "<!DOCTYPE html><html><head><style type=\"text/css\">"
    ".body { font-family: \"Segoe UI\", Candara, \"Bitstream Vera Sans\", \"DejaVu Sans\", "
    "\"Bitstream Vera Sans\", \"Trebuchet MS\", Verdana, \"Verdana Ref\", sans-serif; }"
    "    .paramtable { width: 100%; border: 0px; border-bottom: 1px solid #C9C9C9; padding: 5px; }"
    "    .help { font-style: italic; font-size: 90%; }"
    "    .b { padding-left: 5px; }"
    "</style></head><body><table border=\"0\" class=\"paramtable\">"
    "<tr><td><b>Type</b><td class=\"b\">IntegerProperty</td></tr>"
    "<tr><td><b>Default</b><td class=\"b\">none</td></tr>"
    "</table><p class=\"help\">Return the ids of original elts</p></body></html>",
};

// Writes every input element's own id as its origin id.
void writeOriginIds(brm::Graph &graph, brm::IntegerProperty &originalElemProp) {
  const std::unique_ptr<brm::Iterator<brm::node>> nodes(graph.getAllNodes());
  while (nodes->hasNext()) {
    const brm::node n = nodes->next();
    originalElemProp.setNodeValue(n, static_cast<int>(n.id));
  }
  const std::unique_ptr<brm::Iterator<brm::edge>> edges(graph.getAllEdges());
  while (edges->hasNext()) {
    const brm::edge e = edges->next();
    originalElemProp.setEdgeValue(e, static_cast<int>(e.id));
  }
}

// The edges in iteration order, with their segments.
void collectSegments(const brm::Graph &graph, const brm::LayoutProperty &layout,
                     std::vector<brm::edge> &edges, std::vector<crossweave::Segment> &segments) {
  edges.reserve(graph.getEdgeCount());
  segments.reserve(graph.getEdgeCount());
  const std::unique_ptr<brm::Iterator<brm::edge>> it(graph.getAllEdges());
  while (it->hasNext()) {
    const brm::edge e = it->next();
    const std::pair<brm::node, brm::node> &ends = graph.getEnds(e);
    edges.push_back(e);
    segments.push_back(crossweave::Segment{layout.getNodeValue(ends.first),
                                           layout.getNodeValue(ends.second), ends.first.id,
                                           ends.second.id, e.id});
  }
}

} // namespace

Crossweave::Crossweave(brm::PluginContext *context) : brm::Algorithm(context) {
  addInOutParameter<brm::LayoutProperty>("coordinates", paramHelp[0], "viewLayout", true, "");
  addOutParameter<brm::IntegerProperty>("original elts", paramHelp[1], "", false, "");
}

std::string Crossweave::name() const { return "Crossweave"; }
std::string Crossweave::group() const { return "General"; }
std::string Crossweave::author() const { return "Crossweave developers"; }
std::string Crossweave::date() const { return "10/12/2009"; }
std::string Crossweave::info() const { return "Alpha"; }
std::string Crossweave::release() const { return "1.1"; }
std::string Crossweave::brimelRelease() const { return "5.0.0"; }

bool Crossweave::run() {
  if (graph == nullptr || pluginProgress == nullptr)
    return false;
  brm::IntegerProperty *originalElemProp = nullptr;
  brm::LayoutProperty *layout = nullptr;
  if (dataSet != nullptr) {
    dataSet->get("original elts", originalElemProp);
    dataSet->get("coordinates", layout);
  }
  if (layout == nullptr)
    layout = graph->getProperty<brm::LayoutProperty>("viewLayout");
  if (layout == nullptr)
    return false;

  if (originalElemProp != nullptr)
    writeOriginIds(*graph, *originalElemProp);
  pluginProgress->setMessage("Computing edges crossings ...");
  pluginProgress->setReporterFlag(false);

  const std::uint32_t nbEdges = graph->getEdgeCount();
  crossweave::ProgressCounter progress(*pluginProgress, nbEdges * nbEdges);

  std::vector<brm::edge> edges;
  std::vector<crossweave::Segment> segments;
  collectSegments(*graph, *layout, edges, segments);
  const std::uint64_t n = segments.size();

  // The search runs row by row; its crossings are applied as a scan of all n * n ordered pairs
  // would meet them, one progress unit per pair and a check after each. A check that ends the
  // run cuts the search short; what was found until then is still applied in full.
  std::unique_ptr<crossweave::CrossingSearch> search =
      crossweave::makeFastSearch(segments, crossweave::getIntersection);
  // A crossing keeps its inner segment, grouped by row, and its node; its position is in the
  // layout. The host hands out node ids in order, so the nodes are kept only once they are not
  // a range.
  std::vector<std::uint32_t> inners;
  std::vector<std::uint64_t> rowStarts;
  rowStarts.reserve(n + 1);
  std::vector<crossweave::Crossing> row;
  std::vector<brm::node> crossingNodes;
  brm::node firstCrossingNode;
  bool consecutive = true;
  std::uint64_t pairsCounted = 0;
  for (std::uint32_t outer = 0; outer < n && !progress.hasEnded(); ++outer) {
    rowStarts.push_back(inners.size());
    row.clear();
    search->crossingsOf(outer, row);
    for (const crossweave::Crossing &c : row) {
      if (!progress.countAndCheck(outer * n + c.inner - pairsCounted))
        break;
      const brm::node crossingPoint = graph->createNode();
      layout->setNodeValue(crossingPoint, c.position);
      if (originalElemProp != nullptr)
        originalElemProp->setNodeValue(crossingPoint, -1);
      progress.raiseBound(2);
      if (inners.empty())
        firstCrossingNode = crossingPoint;
      else if (consecutive && crossingPoint.id != firstCrossingNode.id + inners.size()) {
        consecutive = false;
        for (std::uint32_t k = 0; k < inners.size(); ++k)
          crossingNodes.push_back(brm::node(firstCrossingNode.id + k));
      }
      if (!consecutive)
        crossingNodes.push_back(crossingPoint);
      inners.push_back(c.inner);
      pairsCounted = outer * n + c.inner + 1;
      if (!progress.countAndCheck())
        break;
    }
    if (!progress.hasEnded()) {
      progress.countAndCheck((outer + 1) * n - pairsCounted);
      pairsCounted = (outer + 1) * n;
    }
  }
  rowStarts.resize(n + 1, inners.size());
  // What the search held is not needed any more: room for the chains.
  row = std::vector<crossweave::Crossing>();
  search.reset();
  segments = std::vector<crossweave::Segment>();

  const crossweave::CrossingMap crossingPoints(static_cast<std::uint32_t>(n), rowStarts, inners);
  const std::uint64_t chainEdges = 2 * inners.size() + crossingPoints.crossedCount();
  inners = std::vector<std::uint32_t>();
  rowStarts = std::vector<std::uint64_t>();
  if (chainEdges < UINT32_MAX)
    graph->reserve(0, static_cast<unsigned>(chainEdges));
  if (consecutive)
    crossweave::subdivideEdges(*graph, *layout, originalElemProp, edges, crossingPoints,
                               firstCrossingNode, progress);
  else
    crossweave::subdivideEdges(*graph, *layout, originalElemProp, edges, crossingPoints,
                               crossingNodes, progress);
  return progress.hasEnded() ? progress.endResult() : true;
}

CrossweaveFactory::CrossweaveFactory() { brm::PluginLister::registerPlugin(this); }

CrossweaveFactory::~CrossweaveFactory() = default;

brm::Plugin *CrossweaveFactory::createPluginObject(brm::PluginContext *context) {
  return new Crossweave(context);
}

CrossweaveFactory CrossweaveFactoryInitializer;
