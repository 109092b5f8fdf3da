// SPDX-License-Identifier: MIT
// snap_bench: the exact and snap-rounding modes side by side in one run, through the
// planarization library's host graph and the registered plug-in.
//
//   rows 1-2: on the benchmark drawings, the exact run on single-precision positions (the host's
//     LayoutProperty alone, the float path any Brimel host takes), the exact run on double
//     positions (the "double coordinates" entry), and snap rounding on the grid of doubles;
//   row 3: on a uniform grid, snap rounding against CGAL's iterated snap rounding and GEOS's
//     SnapRoundingNoder on the same segments and pixel, with the vertex and edge counts of each.
//
// Each of our timings is the plug-in's run alone, the host graph built and the result read back
// outside it; the references are timed on their own call, their input built outside it. CGAL
// runs in a child process, ended after a time limit.
#include "BenchDrawings.h"
#include "SnapReferences.h"

#include "Planarization.h"
#include "PluginSearch.h"

#include <brimel/Algorithm.h>
#include <brimel/DataSet.h>
#include <brimel/PluginContext.h>
#include <brimel/PluginLister.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using crossweave_bench::GridSegments;
using crossweave_bench::SnappedPolylines;
using crossweave_bench::Workload;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// How a timed run is set up.
struct RunKind {
  const char *name;
  crossweave::Mode mode;
  bool doubles; // whether the host hands the plug-in its double positions
  double grid;
};

struct Timing {
  std::vector<double> ms;
  std::size_t nodes = 0, edges = 0;
  std::string error;
};

// One run of the plug-in on the host graph of `view`, as a Brimel host makes it: the data set
// holds the float layout, and the double one only when `kind.doubles`.
double timedRun(const crossweave::DrawingView &view, const RunKind &kind,
                crossweave::PlanarDrawing &result) {
  crossweave::HostGraph host = crossweave::buildHostGraph(view);
  brm::DataSet dataSet;
  dataSet.set("coordinates", host.layout);
  dataSet.set("original elts", host.originalElts);
  if (kind.doubles)
    dataSet.set("double coordinates", host.doubles.get());
  dataSet.set("exact", kind.mode == crossweave::Mode::exact);
  dataSet.set("snap rounding", kind.mode == crossweave::Mode::snap);
  dataSet.set("grid", kind.grid);
  // SNAP_BENCH_THREADS=N runs the plug-in on N threads (0: one per core); unset, on its
  // default one.
  if (const char *threads = std::getenv("SNAP_BENCH_THREADS"))
    dataSet.set("threads", static_cast<unsigned>(std::strtoul(threads, nullptr, 10)));
  brm::SimplePluginProgress progress;
  brm::AlgorithmContext context(host.graph.get(), &dataSet, &progress);
  const std::unique_ptr<brm::Plugin> plugin(
      brm::PluginLister::getPluginObject("Crossweave", &context));
  auto *algorithm = dynamic_cast<brm::Algorithm *>(plugin.get());
  if (algorithm == nullptr)
    throw crossweave::RunError("no Crossweave algorithm");
  std::string why;
  if (!algorithm->check(why))
    throw crossweave::RunError(why);
  const auto start = Clock::now();
  const bool ok = algorithm->run();
  const double ms = msSince(start);
  if (!ok)
    throw crossweave::RunError("the run did not succeed: " + progress.error());
  // Checked chain by chain, positions from the layout the run wrote.
  result =
      crossweave::readResult(host, view, kind.doubles ? kind.mode : crossweave::Mode::compatible);
  return ms;
}

Timing timeRuns(const crossweave::DrawingView &view, const RunKind &kind, int repeats) {
  Timing t;
  try {
    for (int i = 0; i < repeats; ++i) {
      crossweave::PlanarDrawing result;
      t.ms.push_back(timedRun(view, kind, result));
      t.nodes = result.nodeCount();
      t.edges = result.edgeCount();
    }
  } catch (const std::exception &e) {
    t.error = e.what();
  }
  return t;
}

std::string range(const std::vector<double> &ms) {
  if (ms.empty())
    return "-";
  const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
  char text[64];
  if (ms.size() == 1)
    std::snprintf(text, sizeof text, "%.1f", *lo);
  else
    std::snprintf(text, sizeof text, "%.1f-%.1f", *lo, *hi);
  return text;
}

double best(const std::vector<double> &ms) {
  return ms.empty() ? NAN : *std::min_element(ms.begin(), ms.end());
}

void modeRows(Workload workload, std::size_t size, int repeats, bool withSnap = true) {
  const crossweave_bench::BenchDrawing &d = crossweave_bench::drawingOf(workload, size);
  std::vector<double> xy;
  std::vector<std::uint32_t> ends;
  for (const brm::Coord &c : d.nodes)
    xy.insert(xy.end(), {c.getX(), c.getY()});
  for (const auto &[s, t] : d.edges)
    ends.insert(ends.end(), {s, t});
  const crossweave::DrawingView view{xy.data(), d.nodes.size(), ends.data(), d.edges.size()};
  const RunKind kinds[] = {{"exact on floats", crossweave::Mode::exact, false, 0},
                           {"exact on doubles", crossweave::Mode::exact, true, 0},
                           {"snap, grid 0", crossweave::Mode::snap, true, 0}};
  // Interleaved, so that a change in the machine's load falls on all three alike.
  Timing timings[3];
  const int kindCount = withSnap ? 3 : 2;
  for (int r = 0; r < repeats; ++r)
    for (int k = 0; k < kindCount; ++k) {
      if (!timings[k].error.empty())
        continue;
      const Timing one = timeRuns(view, kinds[k], 1);
      timings[k].ms.insert(timings[k].ms.end(), one.ms.begin(), one.ms.end());
      timings[k].nodes = one.nodes;
      timings[k].edges = one.edges;
      timings[k].error = one.error;
    }
  const std::string name = crossweave_bench::nameOf(workload) + " " + std::to_string(size);
  for (int k = 0; k < kindCount; ++k) {
    std::printf("| %s (%zu edges) | %s | %s ms | %zu | %zu |%s\n", name.c_str(), d.edges.size(),
                kinds[k].name, range(timings[k].ms).c_str(), timings[k].nodes, timings[k].edges,
                timings[k].error.empty() ? "" : (" error: " + timings[k].error).c_str());
  }
  std::printf("|   | doubles / floats (fastest) | %.2f | | |\n",
              best(timings[1].ms) / best(timings[0].ms));
  if (withSnap)
    std::printf("|   | snap / exact on doubles (fastest) | %.2f | | |\n",
                best(timings[2].ms) / best(timings[1].ms));
  std::fflush(stdout);
}

// A coordinate on the dyadic grid of 2^-20 units: with power-of-two pixels, shifting by half a
// pixel stays exact, and every pixel border is a representable number.
double dyadic(double v, double step) { return std::round(v / step) * step; }

// n random segments of length up to `length` in a `side` square, each with its own ends, no two
// ends in one pixel (the plug-in refuses to merge nodes; the references would).
GridSegments randomShortSegments(std::size_t n, double side, double length, double pixel) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  const double step = std::ldexp(1.0, -20);
  std::set<std::pair<std::int64_t, std::int64_t>> taken;
  auto pixelOf = [&](double x, double y) {
    return std::make_pair(std::llround(x / pixel), std::llround(y / pixel));
  };
  GridSegments g;
  while (g.count() < n) {
    const double x = dyadic(unit(random) * side, step), y = dyadic(unit(random) * side, step);
    const double angle = unit(random) * 2 * M_PI, l = unit(random) * length;
    const double x2 = dyadic(x + l * std::cos(angle), step),
                 y2 = dyadic(y + l * std::sin(angle), step);
    const auto p = pixelOf(x, y), q = pixelOf(x2, y2);
    if (p == q || taken.count(p) != 0 || taken.count(q) != 0)
      continue;
    taken.insert(p);
    taken.insert(q);
    g.xy.insert(g.xy.end(), {x, y, x2, y2});
  }
  return g;
}

// The complete graph on n points of the unit circle, one segment per pair of nodes.
GridSegments circularComplete(std::size_t n) {
  const double step = std::ldexp(1.0, -30);
  std::vector<std::pair<double, double>> at;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * double(i) / double(n);
    at.emplace_back(dyadic(std::cos(a), step), dyadic(std::sin(a), step));
  }
  GridSegments g;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      g.xy.insert(g.xy.end(), {at[i].first, at[i].second, at[j].first, at[j].second});
  return g;
}

// Vertices and edges of a result: distinct pixels, and distinct unordered pairs of distinct
// consecutive pixels (edges of two segments snapped onto one stretch count once), and the
// pieces before that merge.
struct Counts {
  std::size_t vertices = 0, edges = 0, pieces = 0;
};

Counts countOf(const SnappedPolylines &result) {
  using Key = std::pair<std::int64_t, std::int64_t>;
  std::vector<Key> vertices;
  std::vector<std::pair<Key, Key>> edges;
  Counts c;
  for (const auto &line : result.polylines)
    for (std::size_t k = 0; k < line.size(); ++k) {
      vertices.push_back(line[k]);
      if (k > 0 && line[k] != line[k - 1]) {
        edges.emplace_back(std::min(line[k], line[k - 1]), std::max(line[k], line[k - 1]));
        ++c.pieces;
      }
    }
  std::sort(vertices.begin(), vertices.end());
  std::sort(edges.begin(), edges.end());
  c.vertices = std::size_t(std::unique(vertices.begin(), vertices.end()) - vertices.begin());
  c.edges = std::size_t(std::unique(edges.begin(), edges.end()) - edges.begin());
  return c;
}

// Our snap mode on a uniform grid, as polylines of pixel indices. Ends at one position are one
// node (the complete graph's segments share theirs), as the references see them.
SnappedPolylines ourSnapRounding(const GridSegments &g, double pixel) {
  std::vector<double> xy;
  std::vector<std::uint32_t> ends;
  std::map<std::pair<double, double>, std::uint32_t> nodeAt;
  for (std::size_t i = 0; i < 2 * g.count(); ++i) {
    const auto at = std::make_pair(g.xy[2 * i], g.xy[2 * i + 1]);
    const auto it = nodeAt.emplace(at, std::uint32_t(nodeAt.size()));
    if (it.second)
      xy.insert(xy.end(), {at.first, at.second});
    ends.push_back(it.first->second);
  }
  const crossweave::DrawingView view{xy.data(), xy.size() / 2, ends.data(), g.count()};
  crossweave::PlanarDrawing result;
  SnappedPolylines out;
  out.ms = timedRun(view, RunKind{"snap", crossweave::Mode::snap, true, pixel}, result);
  for (std::size_t j = 0; j < result.edgeCount(); ++j) {
    const std::uint32_t a = result.edges[2 * j], b = result.edges[2 * j + 1];
    out.polylines.push_back(
        {{std::llround(result.xy[2 * a] / pixel), std::llround(result.xy[2 * a + 1] / pixel)},
         {std::llround(result.xy[2 * b] / pixel), std::llround(result.xy[2 * b + 1] / pixel)}});
  }
  return out;
}

// CGAL in a child process, ended after `limitSeconds`: its time and counts, or none.
bool cgalWithLimit(const GridSegments &g, double pixel, int limitSeconds, double &ms,
                   Counts &counts) {
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    double out[4] = {-1, 0, 0, 0};
    try {
      const SnappedPolylines r = crossweave_bench::cgalSnapRounding(g, pixel);
      const Counts c = countOf(r);
      out[0] = r.ms;
      out[1] = double(c.vertices);
      out[2] = double(c.edges);
      out[3] = double(c.pieces);
    } catch (...) {
    }
    if (write(fds[1], out, sizeof out) != sizeof out)
      _exit(1);
    _exit(0);
  }
  close(fds[1]);
  pollfd wait{fds[0], POLLIN, 0};
  const int ready = poll(&wait, 1, limitSeconds * 1000);
  double in[4] = {-1, 0, 0, 0};
  bool done = false;
  if (ready == 1 && read(fds[0], in, sizeof in) == sizeof in && in[0] >= 0) {
    ms = in[0];
    counts = Counts{std::size_t(in[1]), std::size_t(in[2]), std::size_t(in[3])};
    done = true;
  }
  if (!done)
    kill(child, SIGKILL);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return done;
}

void gridRow(const std::string &name, const GridSegments &g, double pixel, int repeats,
             int cgalLimit) {
  std::vector<double> ours, geos;
  Counts oursCount, geosCount, cgalCount;
  std::string oursError;
  for (int r = 0; r < repeats; ++r) {
    try {
      const SnappedPolylines o = ourSnapRounding(g, pixel);
      ours.push_back(o.ms);
      oursCount = countOf(o);
    } catch (const std::exception &e) {
      oursError = e.what();
      break;
    }
    if (crossweave_bench::haveGeosSnapRounding()) {
      const SnappedPolylines s = crossweave_bench::geosSnapRounding(g, pixel);
      geos.push_back(s.ms);
      geosCount = countOf(s);
    }
  }
  std::printf("| %s (%zu segments, pixel %g) | ours | %s ms | %zu | %zu (%zu pieces) |%s\n",
              name.c_str(), g.count(), pixel, range(ours).c_str(), oursCount.vertices,
              oursCount.edges, oursCount.pieces,
              oursError.empty() ? "" : (" error: " + oursError).c_str());
  if (!geos.empty())
    std::printf("|   | GEOS SnapRoundingNoder | %s ms | %zu | %zu (%zu pieces) | %.1fx ours\n",
                range(geos).c_str(), geosCount.vertices, geosCount.edges, geosCount.pieces,
                best(geos) / best(ours));
  std::fflush(stdout);
  if (crossweave_bench::haveCgalSnapRounding() && cgalLimit > 0) {
    double ms = 0;
    if (cgalWithLimit(g, pixel, cgalLimit, ms, cgalCount))
      std::printf("|   | CGAL snap_rounding_2 (one run) | %.1f ms | %zu | %zu (%zu pieces) | "
                  "%.1fx ours\n",
                  ms, cgalCount.vertices, cgalCount.edges, cgalCount.pieces, ms / best(ours));
    else
      std::printf("|   | CGAL snap_rounding_2 | > %d s (ended) | - | - | > %.0fx ours\n", cgalLimit,
                  cgalLimit * 1e3 / best(ours));
  }
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  // snap_bench [all|modes|sparse|dense-exact|grid|grid-small] [REPEATS] [CGAL_SECONDS]
  //   modes: rows 1-2 on sparse 10^5 and dense 10^4; sparse: those on sparse 10^5 alone;
  //   dense-exact: the two exact runs on dense 10^4 alone; grid: row 3 (grid-small: 10^4
  //   random segments and the circles only); CGAL_SECONDS 0 leaves CGAL out.
  const std::string what = argc > 1 ? argv[1] : "all";
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int cgalLimit = argc > 3 ? std::atoi(argv[3]) : 240;
  try {
    crossweave::requireCrossweave({}, "Set BRIMEL_PLUGIN_PATH.");
    const bool modes = what == "modes" || what == "all";
    if (modes || what == "sparse" || what == "dense-exact") {
      std::printf("| drawing | run | time (range) | nodes out | edges out |\n");
      std::printf("| --- | --- | ---: | ---: | ---: |\n");
    }
    if (modes || what == "sparse")
      modeRows(Workload::Sparse, 100000, repeats);
    // A snap run on dense 10^4 takes minutes: one repeat fewer.
    if (modes)
      modeRows(Workload::Dense, 10000, std::max(1, repeats - 1));
    if (what == "dense-exact")
      modeRows(Workload::Dense, 10000, repeats, false);
    if (what == "grid" || what == "all" || what == "grid-small") {
      std::printf(
          "| drawing | run | time | vertices | edges |\n| --- | --- | ---: | ---: | ---: |\n");
      const double pixel = 1.0 / 16;
      for (const std::size_t n : {std::size_t(10000), std::size_t(100000)}) {
        if (what == "grid-small" && n > 10000)
          continue;
        gridRow("random short", randomShortSegments(n, 1000, 10, pixel), pixel, repeats, cgalLimit);
      }
      const char *sizes = std::getenv("SNAP_BENCH_CIRCLES");
      std::vector<std::size_t> circularSizes;
      for (const char *at = sizes != nullptr ? sizes : "41,61"; *at != 0;) {
        char *end = nullptr;
        circularSizes.push_back(std::strtoul(at, &end, 10));
        at = *end == ',' ? end + 1 : end;
      }
      for (const std::size_t n : circularSizes)
        gridRow("circular K" + std::to_string(n), circularComplete(n), std::ldexp(1.0, -14),
                repeats, cgalLimit);
    }
  } catch (const std::exception &e) {
    std::cerr << "snap_bench: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
