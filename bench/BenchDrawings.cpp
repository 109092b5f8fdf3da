// The benchmark drawings: points in a 1000 x 1000 square, generated from fixed seeds.
#include "BenchDrawings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace crossweave_bench {

namespace {

constexpr double side = 1000;

double uniform(std::mt19937_64 &random, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(random);
}

// Random points, each joined to its 3 nearest neighbours (found through a bucket grid), plus
// 1% long edges between random points.
BenchDrawing sparse(std::size_t edges) {
  std::mt19937_64 random(1);
  BenchDrawing d;
  const std::size_t points = std::max<std::size_t>(8, edges / 2);
  for (std::size_t i = 0; i < points; ++i)
    d.nodes.emplace_back(float(uniform(random, 0, side)), float(uniform(random, 0, side)));
  const auto cellsPerSide =
      static_cast<std::size_t>(std::max(1.0, std::sqrt(double(points) / 2.0)));
  const double cell = side / double(cellsPerSide);
  std::vector<std::vector<std::uint32_t>> buckets(cellsPerSide * cellsPerSide);
  auto cellOf = [&](double v) {
    return std::min(cellsPerSide - 1, static_cast<std::size_t>(v / cell));
  };
  for (std::uint32_t i = 0; i < points; ++i)
    buckets[cellOf(d.nodes[i].getY()) * cellsPerSide + cellOf(d.nodes[i].getX())].push_back(i);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> knn;
  for (std::uint32_t i = 0; i < points; ++i) {
    const double x = d.nodes[i].getX(), y = d.nodes[i].getY();
    const long cx = long(cellOf(x)), cy = long(cellOf(y));
    std::vector<std::pair<double, std::uint32_t>> near;
    for (long ring = 0; ring < long(cellsPerSide); ++ring) {
      for (long gy = cy - ring; gy <= cy + ring; ++gy)
        for (long gx = cx - ring; gx <= cx + ring; ++gx) {
          if (std::max(std::abs(gx - cx), std::abs(gy - cy)) != ring || gx < 0 || gy < 0 ||
              gx >= long(cellsPerSide) || gy >= long(cellsPerSide))
            continue;
          for (const std::uint32_t j : buckets[std::size_t(gy) * cellsPerSide + std::size_t(gx)])
            if (j != i)
              near.emplace_back(std::hypot(d.nodes[j].getX() - x, d.nodes[j].getY() - y), j);
        }
      std::sort(near.begin(), near.end());
      // Points beyond this ring are at least ring * cell away.
      if (near.size() >= 3 && near[2].first <= double(ring) * cell)
        break;
    }
    for (std::size_t k = 0; k < std::min<std::size_t>(3, near.size()); ++k)
      knn.emplace_back(std::min(i, near[k].second), std::max(i, near[k].second));
  }
  std::sort(knn.begin(), knn.end());
  knn.erase(std::unique(knn.begin(), knn.end()), knn.end());
  std::shuffle(knn.begin(), knn.end(), random);
  const std::size_t longEdges = std::max<std::size_t>(1, edges / 100);
  knn.resize(std::min(knn.size(), edges - longEdges));
  std::sort(knn.begin(), knn.end());
  d.edges = knn;
  for (std::size_t i = 0; i < longEdges; ++i) {
    const auto a = std::uint32_t(random() % points), b = std::uint32_t(random() % points);
    if (a != b)
      d.edges.emplace_back(a, b);
  }
  return d;
}

// Long random segments, each with its own two nodes: crossings grow as n^2.
BenchDrawing dense(std::size_t edges) {
  std::mt19937_64 random(2);
  BenchDrawing d;
  for (std::uint32_t i = 0; i < edges; ++i) {
    for (int k = 0; k < 2; ++k)
      d.nodes.emplace_back(float(uniform(random, 0, side)), float(uniform(random, 0, side)));
    d.edges.emplace_back(2 * i, 2 * i + 1);
  }
  return d;
}

// Horizontal and vertical edges of 1 to 4 units between points of an integer lattice, nodes
// shared: crossings, touchings and collinear overlaps.
BenchDrawing lattice(std::size_t edges) {
  std::mt19937_64 random(3);
  BenchDrawing d;
  const auto points = static_cast<std::uint32_t>(std::ceil(std::sqrt(double(edges)) * 0.8));
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> nodeAt;
  auto node = [&](std::uint32_t x, std::uint32_t y) {
    const auto it = nodeAt.emplace(std::make_pair(x, y), std::uint32_t(d.nodes.size()));
    if (it.second)
      d.nodes.emplace_back(float(x), float(y));
    return it.first->second;
  };
  for (std::size_t i = 0; i < edges; ++i) {
    const auto x = std::uint32_t(random() % points), y = std::uint32_t(random() % points);
    const auto length = std::uint32_t(1 + random() % 4);
    if (random() % 2 == 0)
      d.edges.emplace_back(node(x, y), node(x + length, y));
    else
      d.edges.emplace_back(node(x, y), node(x, y + length));
  }
  return d;
}

} // namespace

std::string nameOf(Workload w) {
  switch (w) {
  case Workload::Sparse:
    return "sparse";
  case Workload::Dense:
    return "dense";
  default:
    return "lattice";
  }
}

const BenchDrawing &drawingOf(Workload workload, std::size_t edges) {
  static std::map<std::pair<Workload, std::size_t>, BenchDrawing> made;
  const auto key = std::make_pair(workload, edges);
  auto it = made.find(key);
  if (it == made.end()) {
    // Only one drawing is kept at a time, so that a benchmark's memory is its own.
    made.clear();
    BenchDrawing d = workload == Workload::Sparse  ? sparse(edges)
                     : workload == Workload::Dense ? dense(edges)
                                                   : lattice(edges);
    it = made.emplace(key, std::move(d)).first;
  }
  return it->second;
}

std::vector<crossweave::Segment> segmentsOf(const BenchDrawing &d) {
  std::vector<crossweave::Segment> segments;
  segments.reserve(d.edges.size());
  for (std::size_t i = 0; i < d.edges.size(); ++i)
    segments.push_back(crossweave::Segment{d.nodes[d.edges[i].first], d.nodes[d.edges[i].second],
                                           d.edges[i].first, d.edges[i].second,
                                           static_cast<std::uint32_t>(i)});
  return segments;
}

std::unique_ptr<brm::Graph> graphOf(const BenchDrawing &d) {
  std::unique_ptr<brm::Graph> graph(brm::newGraph());
  graph->reserve(static_cast<unsigned>(d.nodes.size()), static_cast<unsigned>(d.edges.size()));
  brm::LayoutProperty *layout = graph->getLocalProperty<brm::LayoutProperty>("viewLayout");
  for (const brm::Coord &c : d.nodes)
    layout->setNodeValue(graph->createNode(), c);
  for (const auto &e : d.edges)
    graph->createEdge(brm::node(e.first), brm::node(e.second));
  return graph;
}

} // namespace crossweave_bench
