// SPDX-License-Identifier: MIT
// planarize_bench: writes a benchmark drawing as raw arrays for other programs (the Python
// benchmark) and times the planarization library on it, the C++ run alone, in both modes.
#include "BenchDrawings.h"

#include "Planarization.h"
#include "PluginSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using crossweave_bench::Workload;

// Dumps the elements as they lie in memory, with no header and in the machine's byte order. A
// reader must know the element type and take the count from the file size: 3 edges are 6 ends, so
// 24 bytes.
template <typename T> void writeRaw(const std::string &path, const std::vector<T> &values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(T)));
  // A failed open leaves the stream failed too, so this one test covers both opening and writing.
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// The fastest of `repeats` runs, in milliseconds, and the last run's result.
double fastestRun(const crossweave::DrawingView &view, crossweave::Mode mode, int repeats,
                  crossweave::PlanarDrawing &result) {
  // Larger than any real time, so the first run replaces it. With repeats at 0 or below no run
  // happens: this value is returned and result stays as it came.
  double best = 1e300;
  crossweave::RunSettings settings;
  settings.mode = mode;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The time covers the whole call and the assignment to result, which replaces the previous
    // run's drawing.
    result = crossweave::planarize(view, settings);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  return best;
}

// Milliseconds of the library's stages in one run: building the host graph, the plug-in's run,
// reading the result back.
struct StageTimes {
  double build = 0, run = 0, read = 0;
};

// Goes through the stages once, in the order they depend on each other, so the times are single
// samples and their sum need not match the figure of fastestRun().
StageTimes stageTimes(const crossweave::DrawingView &view, crossweave::Mode mode) {
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  StageTimes times;
  auto t = Clock::now();
  crossweave::HostGraph host = crossweave::buildHostGraph(view);
  times.build = since(t);
  brm::SimplePluginProgress silent;
  // The clock restarts after the reporter is built, which keeps its construction out of both the
  // build and the run time.
  t = Clock::now();
  crossweave::RunSettings settings;
  settings.mode = mode;
  crossweave::runCrossweave(host, silent, settings);
  times.run = since(t);
  t = Clock::now();
  // Reads from the host graph that the run has just worked on, with the same view and mode as
  // before.
  const crossweave::PlanarDrawing result = crossweave::readResult(host, view, mode);
  times.read = since(t);
  return times;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: planarize_bench sparse|dense|lattice EDGES FOLDER [REPEATS]\n";
    return 2;
  }
  const std::string kind = argv[1];
  // Any word other than dense and lattice selects the sparse drawing, a misspelt one included.
  const Workload workload = kind == "dense"     ? Workload::Dense
                            : kind == "lattice" ? Workload::Lattice
                                                : Workload::Sparse;
  const auto edges = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string folder = argv[3];
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
  try {
    crossweave::requireCrossweave({}, "Set BRIMEL_PLUGIN_PATH.");
    const crossweave_bench::BenchDrawing &d = crossweave_bench::drawingOf(workload, edges);
    std::vector<float> xy;
    std::vector<double> xyDouble;
    std::vector<std::uint32_t> ends;
    for (const brm::Coord &c : d.nodes) {
      // Both arrays get the same positions: the braces allow no narrowing, so the values fit a
      // float and widen to double exactly. The file and the timed runs therefore describe one
      // drawing.
      xy.insert(xy.end(), {c.getX(), c.getY()});
      xyDouble.insert(xyDouble.end(), {c.getX(), c.getY()});
    }
    // Flattens the pairs: edges (0,3) and (3,5) become 0 3 3 5, so edge j has its ends at 2j and
    // 2j + 1.
    for (const auto &[s, t] : d.edges)
      ends.insert(ends.end(), {s, t});
    writeRaw(folder + "/xy.f32", xy);
    writeRaw(folder + "/edges.u32", ends);
    // The view holds pointers into xyDouble and ends, so neither vector may grow or go away before
    // the last run.
    const crossweave::DrawingView view{xyDouble.data(), d.nodes.size(), ends.data(),
                                       d.edges.size()};
    crossweave::PlanarDrawing exact, fallback, snapped;
    const double exactMs = fastestRun(view, crossweave::Mode::exact, repeats, exact);
    const double defaultMs = fastestRun(view, crossweave::Mode::compatible, repeats, fallback);
    const double snapMs = fastestRun(view, crossweave::Mode::snap, repeats, snapped);
    // A further exact run, apart from the repeats above, gives the three stage figures.
    const StageTimes stages = stageTimes(view, crossweave::Mode::exact);
    // Printed only once every run has succeeded. Errors go to the other stream, so standard output
    // holds either the whole JSON object or nothing.
    std::printf("{\"nodes\": %zu, \"edges\": %zu, \"exact_ms\": %.3f, \"exact_edges_out\": %zu, "
                "\"default_ms\": %.3f, \"default_edges_out\": %zu, \"exact_build_ms\": %.3f, "
                "\"exact_run_ms\": %.3f, \"exact_read_ms\": %.3f, \"snap_ms\": %.3f, "
                "\"snap_edges_out\": %zu}\n",
                d.nodes.size(), d.edges.size(), exactMs, exact.edgeCount(), defaultMs,
                fallback.edgeCount(), stages.build, stages.run, stages.read, snapMs,
                snapped.edgeCount());
  } catch (const std::exception &e) {
    std::cerr << "planarize_bench: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
