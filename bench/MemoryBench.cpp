// SPDX-License-Identifier: MIT
// memory_bench: the memory of whole runs on local drawings (random points, each joined to its 3
// nearest neighbours), for bench/memory_bench.py, which runs each measurement in a child of its
// own and reads its resident peak.
//
//   memory_bench graphml EDGES FILE       writes the drawing of about EDGES edges as GraphML
//   memory_bench library EDGES exact|snap|compatible [THREADS]
//                                         planarizes it through the plug-in and prints, as JSON,
//                                         the heap held at each stage and the result's own size
#include "HeapCounter.h"

#include "Planarization.h"
#include "PluginSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

struct LocalDrawing {
  std::vector<double> xy;
  std::vector<std::uint32_t> edges;
};

// `edges` edges: 0.55 edges random points in a square of side 1000, printed with six
// decimals (so the file holds the positions exactly as generated), each joined to its 3 nearest
// neighbours found through a bucket grid, each pair once.
LocalDrawing localDrawing(std::size_t edges) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  // Joined to 3 nearest neighbours, a point gives about 1.85 edges once pairs are met twice.
  const std::size_t points = std::max<std::size_t>(8, edges * 11 / 20);
  LocalDrawing d;
  d.xy.resize(2 * points);
  for (double &v : d.xy)
    v = std::round(coordinate(random) * 1e6) / 1e6;
  const auto side = static_cast<std::size_t>(std::max(1.0, std::sqrt(double(points) / 2.0)));
  const double cell = 1000.0 / double(side);
  const auto cellOf = [&](double v) {
    return std::min(side - 1, static_cast<std::size_t>(v / cell));
  };
  std::vector<std::uint32_t> start(side * side + 1, 0), members(points);
  for (std::size_t i = 0; i < points; ++i)
    ++start[cellOf(d.xy[2 * i + 1]) * side + cellOf(d.xy[2 * i]) + 1];
  for (std::size_t c = 0; c < side * side; ++c)
    start[c + 1] += start[c];
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::uint32_t i = 0; i < points; ++i)
    members[fill[cellOf(d.xy[2 * i + 1]) * side + cellOf(d.xy[2 * i])]++] = i;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(3 * points);
  std::vector<std::pair<double, std::uint32_t>> near;
  for (std::uint32_t i = 0; i < points; ++i) {
    const double x = d.xy[2 * i], y = d.xy[2 * i + 1];
    const long cx = long(cellOf(x)), cy = long(cellOf(y));
    near.clear();
    for (long ring = 0; ring < long(side); ++ring) {
      for (long gy = cy - ring; gy <= cy + ring; ++gy)
        for (long gx = cx - ring; gx <= cx + ring; ++gx) {
          if (std::max(std::labs(gx - cx), std::labs(gy - cy)) != ring || gx < 0 || gy < 0 ||
              gx >= long(side) || gy >= long(side))
            continue;
          const std::size_t c = std::size_t(gy) * side + std::size_t(gx);
          for (std::uint32_t k = start[c]; k < start[c + 1]; ++k)
            if (members[k] != i)
              near.emplace_back(std::hypot(d.xy[2 * members[k]] - x, d.xy[2 * members[k] + 1] - y),
                                members[k]);
        }
      std::sort(near.begin(), near.end());
      // Points beyond this ring are at least ring * cell away.
      if (near.size() >= 3 && near[2].first <= double(ring) * cell)
        break;
    }
    for (std::size_t k = 0; k < std::min<std::size_t>(3, near.size()); ++k)
      pairs.emplace_back(std::min(i, near[k].second), std::max(i, near[k].second));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  pairs.resize(std::min(pairs.size(), edges));
  d.edges.reserve(2 * pairs.size());
  for (const auto &[s, t] : pairs)
    d.edges.insert(d.edges.end(), {s, t});
  return d;
}

void writeGraphml(const LocalDrawing &d, const std::string &path) {
  std::FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr)
    throw std::runtime_error("cannot write " + path);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
             "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
             "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
             "<graph edgedefault=\"undirected\">\n",
             out);
  for (std::size_t i = 0; i < d.xy.size() / 2; ++i)
    std::fprintf(
        out, "<node id=\"n%zu\"><data key=\"x\">%.6f</data><data key=\"y\">%.6f</data></node>\n", i,
        d.xy[2 * i], d.xy[2 * i + 1]);
  for (std::size_t j = 0; j < d.edges.size() / 2; ++j)
    std::fprintf(out, "<edge id=\"e%zu\" source=\"n%u\" target=\"n%u\"/>\n", j, d.edges[2 * j],
                 d.edges[2 * j + 1]);
  std::fputs("</graph>\n</graphml>\n", out);
  if (std::fclose(out) != 0)
    throw std::runtime_error("cannot write " + path);
}

double megabytes(std::size_t bytes) { return double(bytes) / double(1 << 20); }

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: memory_bench graphml EDGES FILE | library EDGES exact|snap|compatible "
                 "[THREADS]\n";
    return 2;
  }
  const std::string what = argv[1];
  const auto edges = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  try {
    if (what == "graphml") {
      const LocalDrawing d = localDrawing(edges);
      writeGraphml(d, argv[3]);
      std::printf("{\"nodes\": %zu, \"edges\": %zu}\n", d.xy.size() / 2, d.edges.size() / 2);
      return 0;
    }
    const std::string modeName = argv[3];
    const crossweave::Mode mode = modeName == "exact"  ? crossweave::Mode::exact
                                  : modeName == "snap" ? crossweave::Mode::snap
                                                       : crossweave::Mode::compatible;
    const unsigned threads =
        argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    crossweave::requireCrossweave({}, "Set BRIMEL_PLUGIN_PATH.");
    const LocalDrawing d = localDrawing(edges);
    const crossweave::DrawingView view{d.xy.data(), d.xy.size() / 2, d.edges.data(),
                                       d.edges.size() / 2};
    const std::size_t inputHeap = crossweave_bench::heapInUse();
    crossweave_bench::resetHeapPeak();
    // The stages as planarize() runs them, with the heap held after each.
    crossweave::checkDrawing(view, mode);
    crossweave::HostGraph host = crossweave::buildHostGraph(view);
    const std::size_t hostHeap = crossweave_bench::heapInUse() - inputHeap;
    brm::SimplePluginProgress silent;
    crossweave::RunSettings settings;
    settings.mode = mode;
    settings.threads = threads;
    crossweave::runCrossweave(host, silent, settings);
    const std::size_t afterRun = crossweave_bench::heapInUse() - inputHeap;
    const std::size_t runPeak = crossweave_bench::heapPeak() - inputHeap;
    crossweave::PlanarDrawing result = crossweave::readResult(host, view, mode);
    const std::size_t readPeak = crossweave_bench::heapPeak() - inputHeap;
    host = crossweave::HostGraph();
    const std::size_t resultHeap = crossweave_bench::heapInUse() - inputHeap;
    // The result graph's own size: what the arrays handed out hold (positions, ends, origins).
    const std::size_t resultBytes =
        result.xy.size() * sizeof(double) + result.edges.size() * sizeof(std::uint32_t) +
        (result.nodeOrigin.size() + result.edgeOrigin.size()) * sizeof(std::int32_t);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"mode\": \"%s\", \"nodes_in\": %zu, \"edges_in\": %zu, \"nodes_out\": %zu, "
                "\"edges_out\": %zu, \"input_MB\": %.1f, \"host_graph_MB\": %.1f, "
                "\"after_run_MB\": %.1f, \"run_peak_MB\": %.1f, \"read_peak_MB\": %.1f, "
                "\"result_MB\": %.1f, \"result_own_MB\": %.1f, \"peak_rss_MB\": %.1f, "
                "\"host_graph_bytes\": %zu}\n",
                modeName.c_str(), view.nodeCount, view.edgeCount, result.nodeCount(),
                result.edgeCount(), megabytes(inputHeap), megabytes(hostHeap), megabytes(afterRun),
                megabytes(runPeak), megabytes(readPeak), megabytes(resultHeap),
                megabytes(resultBytes), double(usage.ru_maxrss) / 1024.0, hostHeap);
  } catch (const std::exception &e) {
    std::cerr << "memory_bench: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
