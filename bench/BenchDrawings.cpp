// SPDX-License-Identifier: MIT
// The benchmark drawings: points in a 1000 x 1000 square (the clusters in a larger box),
// generated from fixed seeds.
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

// Each of `points` joined to its 3 nearest neighbours (through a bucket grid over the square
// of side `extent` at `origin`), each edge once, in ascending order.
std::vector<std::pair<std::uint32_t, std::uint32_t>>
nearestNeighbours(const std::vector<brm::Coord> &points, double origin, double extent,
                  std::uint32_t first, std::uint32_t count) {
  const auto cellsPerSide = static_cast<std::size_t>(std::max(1.0, std::sqrt(double(count) / 2.0)));
  const double cell = extent / double(cellsPerSide);
  auto cellOf = [&](double v) {
    return std::min(cellsPerSide - 1, static_cast<std::size_t>(std::max(0.0, (v - origin) / cell)));
  };
  std::vector<std::vector<std::uint32_t>> buckets(cellsPerSide * cellsPerSide);
  for (std::uint32_t i = first; i < first + count; ++i)
    buckets[cellOf(points[i].getY()) * cellsPerSide + cellOf(points[i].getX())].push_back(i);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> knn;
  std::vector<std::pair<double, std::uint32_t>> near;
  for (std::uint32_t i = first; i < first + count; ++i) {
    const double x = points[i].getX(), y = points[i].getY();
    const long cx = long(cellOf(x)), cy = long(cellOf(y));
    near.clear();
    for (long ring = 0; ring < long(cellsPerSide); ++ring) {
      for (long gy = cy - ring; gy <= cy + ring; ++gy)
        for (long gx = cx - ring; gx <= cx + ring; ++gx) {
          if (std::max(std::abs(gx - cx), std::abs(gy - cy)) != ring || gx < 0 || gy < 0 ||
              gx >= long(cellsPerSide) || gy >= long(cellsPerSide))
            continue;
          for (const std::uint32_t j : buckets[std::size_t(gy) * cellsPerSide + std::size_t(gx)])
            if (j != i)
              near.emplace_back(std::hypot(points[j].getX() - x, points[j].getY() - y), j);
        }
      std::sort(near.begin(), near.end());
      if (near.size() >= 3 && near[2].first <= double(ring) * cell)
        break;
    }
    for (std::size_t k = 0; k < std::min<std::size_t>(3, near.size()); ++k)
      knn.emplace_back(std::min(i, near[k].second), std::max(i, near[k].second));
  }
  std::sort(knn.begin(), knn.end());
  knn.erase(std::unique(knn.begin(), knn.end()), knn.end());
  return knn;
}

// Random points, each joined to its 3 nearest neighbours (found through a bucket grid), plus
// 1% long edges between random points.
BenchDrawing sparse(std::size_t edges) {
  std::mt19937_64 random(1);
  BenchDrawing d;
  const std::size_t points = std::max<std::size_t>(8, edges / 2);
  for (std::size_t i = 0; i < points; ++i)
    d.nodes.emplace_back(float(uniform(random, 0, side)), float(uniform(random, 0, side)));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> knn =
      nearestNeighbours(d.nodes, 0, side, 0, std::uint32_t(points));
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

// Random points in the square, each joined to its 3 nearest neighbours, `edges` of those
// edges kept at random: local edges only.
BenchDrawing local(std::size_t edges) {
  std::mt19937_64 random(4);
  BenchDrawing d;
  const std::size_t points = std::max<std::size_t>(8, edges * 2 / 3 + 1);
  for (std::size_t i = 0; i < points; ++i)
    d.nodes.emplace_back(float(uniform(random, 0, side)), float(uniform(random, 0, side)));
  d.edges = nearestNeighbours(d.nodes, 0, side, 0, std::uint32_t(points));
  std::shuffle(d.edges.begin(), d.edges.end(), random);
  d.edges.resize(std::min(d.edges.size(), edges));
  std::sort(d.edges.begin(), d.edges.end());
  return d;
}

// A hub in the middle of the square joined to `edges` rim nodes evenly on a circle of radius
// 450 around it: no crossing at all; the edges in a random order.
BenchDrawing star(std::size_t edges) {
  std::mt19937_64 random(5);
  BenchDrawing d;
  const double centre = side / 2, radius = 450, pi = std::acos(-1.0);
  d.nodes.emplace_back(float(centre), float(centre));
  for (std::size_t i = 0; i < edges; ++i) {
    const double angle = 2 * pi * double(i) / double(edges);
    d.nodes.emplace_back(float(centre + radius * std::cos(angle)),
                         float(centre + radius * std::sin(angle)));
    d.edges.emplace_back(0, std::uint32_t(i + 1));
  }
  std::shuffle(d.edges.begin(), d.edges.end(), random);
  return d;
}

// `edges` rays from radius 45 to radius 450 around the middle of the square, evenly in angle,
// each with its own two nodes: no crossing, no shared end; in a random order.
BenchDrawing radial(std::size_t edges) {
  std::mt19937_64 random(6);
  BenchDrawing d;
  const double centre = side / 2, inner = 45, outer = 450, pi = std::acos(-1.0);
  for (std::size_t i = 0; i < edges; ++i) {
    const double angle = 2 * pi * double(i) / double(edges);
    const double c = std::cos(angle), s = std::sin(angle);
    d.nodes.emplace_back(float(centre + inner * c), float(centre + inner * s));
    d.nodes.emplace_back(float(centre + outer * c), float(centre + outer * s));
    d.edges.emplace_back(std::uint32_t(2 * i), std::uint32_t(2 * i + 1));
  }
  std::shuffle(d.edges.begin(), d.edges.end(), random);
  return d;
}

// Eight clusters of local edges, each in a square of side 100, at random places in a box of
// side 100 000.
BenchDrawing clustered(std::size_t edges) {
  std::mt19937_64 random(7);
  BenchDrawing d;
  constexpr int clusters = 8;
  constexpr double box = 100000, clusterSide = 100;
  const std::size_t perCluster = std::max<std::size_t>(8, (edges * 2 / 3 + 1) / clusters);
  for (int c = 0; c < clusters; ++c) {
    const double x = uniform(random, 0, box - clusterSide),
                 y = uniform(random, 0, box - clusterSide);
    const auto first = std::uint32_t(d.nodes.size());
    for (std::size_t i = 0; i < perCluster; ++i)
      d.nodes.emplace_back(float(x + uniform(random, 0, clusterSide)),
                           float(y + uniform(random, 0, clusterSide)));
    // The bucket grid over the cluster's square, from its corner.
    std::vector<brm::Coord> shifted(d.nodes.begin() + first, d.nodes.end());
    for (brm::Coord &p : shifted)
      p = brm::Coord(float(p.getX() - x), float(p.getY() - y));
    for (const auto &e : nearestNeighbours(shifted, 0, clusterSide, 0, std::uint32_t(perCluster)))
      d.edges.emplace_back(first + e.first, first + e.second);
  }
  std::shuffle(d.edges.begin(), d.edges.end(), random);
  d.edges.resize(std::min(d.edges.size(), edges));
  std::sort(d.edges.begin(), d.edges.end());
  return d;
}

// The local drawing with one more node at (1e15, 1e15), joined to one node of the drawing.
BenchDrawing huge(std::size_t edges) {
  BenchDrawing d = local(edges - 1);
  d.nodes.emplace_back(1e15f, 1e15f);
  d.edges.emplace_back(0, std::uint32_t(d.nodes.size() - 1));
  return d;
}

} // namespace

std::string nameOf(Workload w) {
  switch (w) {
  case Workload::Sparse:
    return "sparse";
  case Workload::Dense:
    return "dense";
  case Workload::Lattice:
    return "lattice";
  case Workload::Local:
    return "local";
  case Workload::Star:
    return "star";
  case Workload::Radial:
    return "radial";
  case Workload::Clustered:
    return "clustered";
  default:
    return "huge";
  }
}

const BenchDrawing &drawingOf(Workload workload, std::size_t edges) {
  static std::map<std::pair<Workload, std::size_t>, BenchDrawing> made;
  const auto key = std::make_pair(workload, edges);
  auto it = made.find(key);
  if (it == made.end()) {
    // Only one drawing is kept at a time, so that a benchmark's memory is its own.
    made.clear();
    BenchDrawing d;
    switch (workload) {
    case Workload::Sparse:
      d = sparse(edges);
      break;
    case Workload::Dense:
      d = dense(edges);
      break;
    case Workload::Lattice:
      d = lattice(edges);
      break;
    case Workload::Local:
      d = local(edges);
      break;
    case Workload::Star:
      d = star(edges);
      break;
    case Workload::Radial:
      d = radial(edges);
      break;
    case Workload::Clustered:
      d = clustered(edges);
      break;
    case Workload::Huge:
      d = huge(edges);
      break;
    }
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
