// SPDX-License-Identifier: MIT
// The search alone and the full run through the loaded plug-in, fast and plain, with their
// crossings and peak heap; the reporting floor; and where the time of a run goes.
#include "BenchRegistry.h"
#include "HeapCounter.h"
#include "NullProgress.h"

#include "CrossingMap.h"
#include "ExactArrangement.h"
#include "FastSearch.h"
#include "Parallel.h"
#include "ProgressCounter.h"
#include "Replay.h"
#include "SegmentIntersection.h"

#include <brimel/Algorithm.h>
#include <brimel/DataSet.h>
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <chrono>
#include <stdexcept>

namespace crossweave_bench {

namespace {

// Times the crossing search alone, whole plug-in runs and the separate stages of a run, on
// generated drawings. A static initialiser registers the benchmarks before main starts, and
// registerBench wraps each body so that its drawing is fetched only when the benchmark runs. A
// body prepares its input outside the measured time, keeps results in locals that the next
// iteration overwrites, and publishes them as counters after the loop. Stage bodies add up seconds
// per stage over the iterations and divide by their number at the end. Heap figures come from a
// shared counter, so the base must be read and the peak reset before the measured work allocates.
constexpr double megabyte = 1e6;

// Throws with the loader's message when the library cannot be loaded, so a benchmark never goes on
// without the plug-in. The caller owns the returned object.
std::unique_ptr<brm::Algorithm> makeCrossweave(brm::PluginContext *context) {
  std::string error;
  if (!brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_PLUGIN_FILE, error))
    throw std::runtime_error(error);
  return std::unique_ptr<brm::Algorithm>(
      dynamic_cast<brm::Algorithm *>(brm::PluginLister::getPluginObject("Crossweave", context)));
}

// Building the search structure is part of the measured time, because the maker is called inside
// the loop. The segments are made once before it and count neither in the time nor in the peak.
void searchBench(benchmark::State &state, const BenchDrawing &d,
                 crossweave::CrossingSearchMaker maker) {
  const std::vector<crossweave::Segment> segments = segmentsOf(d);
  std::size_t crossings = 0, peak = 0;
  for (auto _ : state) {
    // The base is what is already in use, so the later difference is the growth of this iteration
    // alone: 40 MB in use and a peak of 55 MB give 15 MB.
    const std::size_t base = heapInUse();
    resetHeapPeak();
    const auto search = maker(segments, crossweave::floatCrossingTest());
    const std::vector<crossweave::Crossing> found =
        crossweave::findAllCrossings(*search, static_cast<std::uint32_t>(segments.size()));
    // Makes the result observable, so that the optimiser cannot drop the search as unused.
    benchmark::DoNotOptimize(found.data());
    crossings = found.size();
    peak = heapPeak() - base;
  }
  state.counters["edges"] = double(segments.size());
  state.counters["crossings"] = double(crossings);
  state.counters["peak_MB"] = double(peak) / megabyte;
}

} // namespace

// Only the call of run() is timed: loading the plug-in, making the reporter and freeing the graph
// also happen while the clock is paused.
void runBench(benchmark::State &state, const BenchDrawing &d, bool exact,
              const std::function<std::unique_ptr<brm::PluginProgress>()> &makeReporter,
              unsigned threads) {
  std::size_t crossings = 0, peak = 0, graphBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Read before the graph is built, unlike in searchBench: the peak then includes the input
    // graph and can be compared with the size of the finished one.
    const std::size_t base = heapInUse();
    resetHeapPeak();
    std::unique_ptr<brm::Graph> graph = graphOf(d);
    const std::unique_ptr<brm::PluginProgress> progress = makeReporter();
    brm::DataSet dataSet;
    // The options are set only when asked for, so that otherwise the plug-in finds no entry and
    // uses its own default.
    if (exact)
      dataSet.set("exact", true);
    if (threads != 0)
      dataSet.set("threads", threads);
    // The context receives raw pointers, so the graph, the data set and the reporter are made
    // before it and stay alive until the algorithm is gone.
    brm::AlgorithmContext context(graph.get(), &dataSet, progress.get());
    std::unique_ptr<brm::Algorithm> algorithm = makeCrossweave(&context);
    state.ResumeTiming();
    if (!algorithm->run())
      state.SkipWithError("the run failed");
    state.PauseTiming();
    // Freed before the heap is read, so that the algorithm's own storage is not counted as part of
    // the graph.
    algorithm.reset();
    // The nodes the run added: 500 nodes before and 1700 after give 1200. This must be read before
    // the graph is reset.
    crossings = graph->getNodeCount() - d.nodes.size();
    peak = heapPeak() - base;
    graphBytes = heapInUse() - base;
    // Freed while the clock is still paused, since tearing down a large graph would otherwise
    // count as run time.
    graph.reset();
    state.ResumeTiming();
  }
  state.counters["edges"] = double(d.edges.size());
  state.counters["crossings"] = double(crossings);
  state.counters["peak_MB"] = double(peak) / megabyte;
  state.counters["graph_MB"] = double(graphBytes) / megabyte;
  // Both sizes start from the same base, so 300 MB at the peak for a finished graph of 200 MB
  // gives 1.5.
  state.counters["peak_per_graph"] = double(peak) / double(graphBytes);
}

namespace {

using Clock = std::chrono::steady_clock;
// The steady clock never goes backwards, so a change of the system time cannot distort a stage.
double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// What the stages of a run start from: the drawing's graph with its layout, its edges in order
// and their segments.
struct StageInput {
  // Edge i of the drawing is taken to be edge id i of the graph. This holds because graphOf
  // creates the edges in drawing order on a new graph; segments[i] and edges[i] then describe the
  // same edge.
  explicit StageInput(const BenchDrawing &d)
      : graph(graphOf(d)), layout(graph->getLocalProperty<brm::LayoutProperty>("viewLayout")),
        segments(segmentsOf(d)) {
    for (std::uint32_t i = 0; i < d.edges.size(); ++i)
      edges.emplace_back(i);
  }
  // Must stay declared before layout: members are initialised in declaration order, and layout is
  // obtained from this graph.
  std::unique_ptr<brm::Graph> graph;
  brm::LayoutProperty *layout;
  std::vector<brm::edge> edges;
  std::vector<crossweave::Segment> segments;
};

// The exact mode's stages without the progress contract's n * n / 100 reports: the search with
// the exact test, the nodes inside edges, and the arrangement applied to the graph.
void exactStagesBench(benchmark::State &state, const BenchDrawing &d) {
  std::size_t points = 0, edgesOut = 0;
  double searchTime = 0, incidenceTime = 0, applyTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StageInput input(d);
    brm::Graph *graph = input.graph.get();
    brm::LayoutProperty *layout = input.layout;
    const std::vector<brm::edge> &edges = input.edges;
    const std::vector<crossweave::Segment> &segments = input.segments;
    const std::unique_ptr<brm::PluginProgress> reporter = makeNullProgress();
    crossweave::WorkProgress progress(*reporter, 0);
    state.ResumeTiming();

    auto t = Clock::now();
    // Building the search is booked with the incidences, because findIncidences already queries
    // it; the search time below covers only the rows and the release of the structure.
    auto search = crossweave::makeFastSearch(segments, crossweave::exactCrossingTest());
    const std::vector<crossweave::Incidence> incidences = crossweave::findIncidences(
        *graph, crossweave::PositionSource{layout, nullptr}, segments, *search);
    incidenceTime += secondsSince(t);
    t = Clock::now();
    crossweave::ExactCrossings found;
    std::vector<crossweave::Crossing> row;
    for (std::uint32_t outer = 0; outer < segments.size(); ++outer) {
      // crossingsOf may append to what it is given, as FoundRows does. Without the clear, rows of
      // 2 and 3 crossings would be stored as 2 + 5 = 7 instead of 5. Clearing also keeps the
      // capacity for the next row.
      row.clear();
      search->crossingsOf(outer, row);
      for (const crossweave::Crossing &c : row) {
        // The two vectors run in parallel: entry k of each belongs to the same crossing, so they
        // must grow together.
        found.pairs.push_back(crossweave::CrossingPair{c.outer, c.inner});
        found.positions.push_back(c.position);
      }
    }
    // Released before the arrangement is computed, so that the two do not occupy memory together.
    search.reset();
    searchTime += secondsSince(t);
    t = Clock::now();
    // The arrangement is computed as an argument of this call, so the time booked here covers both
    // computing and applying it; exactThreadedStagesBench times the two apart.
    crossweave::applyArrangement(*graph, *layout, nullptr, nullptr, edges,
                                 crossweave::computeArrangement(edges, segments, incidences,
                                                                std::move(found),
                                                                crossweave::Precision::Single),
                                 progress);
    applyTime += secondsSince(t);
    state.PauseTiming();
    // Counted before the graph is freed; the drawing's own nodes are taken off, so only added ones
    // remain.
    points = graph->getNodeCount() - d.nodes.size();
    edgesOut = graph->getEdgeCount();
    input.graph.reset();
    state.ResumeTiming();
  }
  state.counters["edges"] = double(d.edges.size());
  state.counters["points"] = double(points);
  state.counters["edges_out"] = double(edgesOut);
  const double runs = double(state.iterations());
  // Mean milliseconds per iteration: 0.6 s summed over 3 iterations gives 200 ms.
  state.counters["grid_and_nodes_ms"] = incidenceTime / runs * 1e3;
  state.counters["search_ms"] = searchTime / runs * 1e3;
  state.counters["apply_ms"] = applyTime / runs * 1e3;
}

// The exact mode's stages on `threads` threads, each timed, as the plug-in chains them: the
// grid and the nodes inside edges, the rows of the search, the arrangement (the map and the
// order along each edge), and its application to the graph (on the calling thread alone).
void exactThreadedStagesBench(benchmark::State &state, const BenchDrawing &d, unsigned threads) {
  std::size_t points = 0, edgesOut = 0;
  double incidenceTime = 0, searchTime = 0, arrangementTime = 0, applyTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StageInput input(d);
    brm::Graph *graph = input.graph.get();
    const std::vector<crossweave::Segment> &segments = input.segments;
    const std::unique_ptr<brm::PluginProgress> reporter = makeNullProgress();
    // One progress object serves both the search and the application to the graph, so it is made
    // before either stage starts.
    crossweave::WorkProgress progress(
        *reporter, crossweave::arrangementUnits(d.nodes.size(), segments.size()));
    state.ResumeTiming();

    // The clock is read before the pool is made, so making the pool counts in the first stage. The
    // pool is passed to no call; it only has to live until the iteration ends.
    auto t = Clock::now();
    // As the run keeps its threads from stage to stage.
    const crossweave::WorkerPool pool(threads);
    auto search = crossweave::makeFastSearch(segments, crossweave::exactCrossingTest(), threads);
    const std::vector<crossweave::Incidence> incidences = crossweave::findIncidences(
        *graph, crossweave::PositionSource{input.layout, nullptr}, segments, *search, threads);
    incidenceTime += secondsSince(t);
    t = Clock::now();
    crossweave::ExactCrossings found = crossweave::findCrossings(
        *search, static_cast<std::uint32_t>(segments.size()), threads, progress);
    // Counted in the search time, as in exactStagesBench, so that the figures of both stay
    // comparable.
    search.reset();
    searchTime += secondsSince(t);
    t = Clock::now();
    // Kept in a variable instead of being passed on directly, so that the threaded computation is
    // timed apart from the application that follows.
    crossweave::Arrangement arrangement =
        crossweave::computeArrangement(input.edges, segments, incidences, std::move(found),
                                       crossweave::Precision::Single, threads);
    arrangementTime += secondsSince(t);
    t = Clock::now();
    crossweave::applyArrangement(*graph, *input.layout, nullptr, nullptr, input.edges,
                                 std::move(arrangement), progress);
    applyTime += secondsSince(t);
    state.PauseTiming();
    points = graph->getNodeCount() - d.nodes.size();
    edgesOut = graph->getEdgeCount();
    input.graph.reset();
    state.ResumeTiming();
  }
  state.counters["threads"] = threads;
  state.counters["edges"] = double(d.edges.size());
  state.counters["points"] = double(points);
  state.counters["edges_out"] = double(edgesOut);
  const double runs = double(state.iterations());
  state.counters["grid_and_nodes_ms"] = incidenceTime / runs * 1e3;
  state.counters["search_ms"] = searchTime / runs * 1e3;
  state.counters["arrangement_ms"] = arrangementTime / runs * 1e3;
  state.counters["apply_ms"] = applyTime / runs * 1e3;
  // The sum of the stages that take a thread count, which is the part that can shrink with more
  // threads. With 120, 300 and 80 ms it is 500 ms, whatever the application takes.
  state.counters["parallel_stages_ms"] =
      (incidenceTime + searchTime + arrangementTime) / runs * 1e3;
}

// n * n / 100 reports to a reporter that does nothing, through the plug-in's progress counter.
void floorBench(benchmark::State &state, const BenchDrawing &d) {
  // Held in 64 bits because the square soon passes 32 bits: 100 000 edges give 10^10 units and
  // 10^8 reports.
  const std::uint64_t n = d.edges.size();
  const std::unique_ptr<brm::PluginProgress> reporter = makeNullProgress();
  for (auto _ : state) {
    crossweave::ProgressCounter counter(*reporter, static_cast<std::uint32_t>(n * n));
    // The whole amount is handed over in one call, so no search work mixes with the cost of
    // counting and reporting.
    counter.countAndCheck(n * n);
    benchmark::DoNotOptimize(counter.units());
  }
  state.counters["edges"] = double(n);
  state.counters["reports"] = double(n * n / 100);
}

// The same n * n / 100 reports as bare calls: what the reporting contract costs at the least.
void bareFloorBench(benchmark::State &state, const BenchDrawing &d) {
  const std::uint64_t n = d.edges.size(), reports = n * n / 100;
  const std::unique_ptr<brm::PluginProgress> reporter = makeNullProgress();
  for (auto _ : state) {
    std::uint32_t step = 0;
    const auto bound = static_cast<std::uint32_t>(n * n);
    for (std::uint64_t r = 0; r < reports; ++r) {
      // Advanced before the report, so the first one says 100. With 1000 edges there are 10 000
      // reports, and the last one says 1 000 000, equal to the bound.
      step += 100;
      // The answer is tested after each report, so the measured cost is that of a call and a check
      // together.
      if (reporter->reportProgress(step, bound) != brm::BRM_CONTINUE)
        break;
    }
    benchmark::DoNotOptimize(step);
  }
  state.counters["edges"] = double(n);
  state.counters["reports"] = double(reports);
}

// The rows of a search found beforehand, so that the replay is timed apart from the search.
class FoundRows final : public crossweave::CrossingSearch {
public:
  // Keeps a reference, not a copy: the vector must outlive this object, stay unchanged and be
  // ordered by outer.
  explicit FoundRows(const std::vector<crossweave::Crossing> &all) : all(all) {}
  // A cursor moves through the list once. With outers 0, 0, 2, row 0 takes two crossings, row 1
  // none and row 2 the last. If row 0 were skipped, the cursor would stay on it and the later rows
  // would come out empty.
  void crossingsOf(std::uint32_t outer, std::vector<crossweave::Crossing> &crossings) override {
    // Rows are asked in ascending order, once each.
    for (; next < all.size() && all[next].outer == outer; ++next)
      crossings.push_back(all[next]);
  }
  // The class holds crossings but no segments, so it has nothing to answer the two spatial queries
  // from and leaves their output untouched. It suits only callers that ask for rows.
  void segmentsNear(const crossweave::Point &, std::vector<std::uint32_t> &) override {}
  void segmentsInBox(double, double, double, double, std::vector<std::uint32_t> &) override {}

private:
  const std::vector<crossweave::Crossing> &all;
  std::size_t next = 0;
};

// The stages of a run one by one, as the plug-in chains them, each timed: the search, the
// replay (progress accounting, reports, crossing nodes), the crossing map, the subdivision
// (chains, with the graph's createEdge and removeEdge).
void phasesBench(benchmark::State &state, const BenchDrawing &d) {
  double search = 0, replay = 0, map = 0, subdivision = 0;
  std::size_t crossingCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StageInput input(d);
    brm::Graph *graph = input.graph.get();
    brm::LayoutProperty *layout = input.layout;
    const std::vector<brm::edge> &edges = input.edges;
    const std::vector<crossweave::Segment> &segments = input.segments;
    const std::uint64_t n = segments.size();
    const std::unique_ptr<brm::PluginProgress> reporter = makeNullProgress();
    // The same counter goes through the replay and the subdivision, so progress continues from one
    // to the other.
    crossweave::ProgressCounter progress(*reporter, static_cast<std::uint32_t>(n * n));
    state.ResumeTiming();

    auto t = Clock::now();
    const auto fast = crossweave::makeFastSearch(segments, crossweave::floatCrossingTest());
    std::vector<crossweave::Crossing> crossings =
        crossweave::findAllCrossings(*fast, static_cast<std::uint32_t>(n));
    search += secondsSince(t);

    t = Clock::now();
    // Made anew in each iteration, because its cursor never returns to the start. It reads from
    // crossings, which therefore stays alive and is not moved from.
    FoundRows rows(crossings);
    crossweave::ReplayedCrossings found = crossweave::replayCrossings(
        *graph, *layout, nullptr, rows, static_cast<std::uint32_t>(n), progress);
    replay += secondsSince(t);

    t = Clock::now();
    const crossweave::CrossingMap crossingMap(static_cast<std::uint32_t>(n), found.rowStarts,
                                              found.inners);
    map += secondsSince(t);

    t = Clock::now();
    // An edge with k crossings becomes k + 1 pieces, and each crossing lies on two edges. Three
    // edges that all cross each other have 3 crossings and need 2 * 3 + 3 = 9 pieces. No nodes are
    // reserved, as the replay has already made them.
    graph->reserve(0, static_cast<unsigned>(2 * found.inners.size() + crossingMap.crossedCount()));
    crossweave::subdivideReplayed(*graph, *layout, nullptr, edges, crossingMap, found, progress);
    subdivision += secondsSince(t);
    crossingCount = crossings.size();
    state.PauseTiming();
    input.graph.reset();
    state.ResumeTiming();
  }
  const double runs = double(state.iterations());
  state.counters["crossings"] = double(crossingCount);
  state.counters["search_ms"] = search / runs * 1e3;
  state.counters["replay_ms"] = replay / runs * 1e3;
  state.counters["map_ms"] = map / runs * 1e3;
  state.counters["subdivision_ms"] = subdivision / runs * 1e3;
  // Guarded against a drawing without crossings, which would divide by zero. For example, 50 ms
  // for 250 000 crossings is 200 ns each.
  state.counters["subdivision_ns_per_crossing"] =
      crossingCount == 0 ? 0 : subdivision / runs / double(crossingCount) * 1e9;
}

// Plain-scan sizes: beyond them the scan is scaled by n^2 from the largest two.
bool plainFits(Workload w, std::size_t n) { return w == Workload::Dense ? n <= 10000 : n <= 20000; }

// The search, the whole run in both modes and the exact stages on one drawing.
void registerSearchAndRuns(Workload w, std::size_t n) {
  registerBench("search/fast", w, n, [](benchmark::State &s, const BenchDrawing &d) {
    searchBench(s, d, crossweave::makeFastSearch);
  });
  registerBench("run/fast", w, n, [](benchmark::State &s, const BenchDrawing &d) {
    runBench(s, d, false, makeNullProgress);
  });
  registerBench("run/exact", w, n, [](benchmark::State &s, const BenchDrawing &d) {
    runBench(s, d, true, makeNullProgress);
  });
  registerBench("exact/stages", w, n, exactStagesBench);
}

const int registered = [] {
  // Benchmarks of one drawing are registered next to each other, because drawingOf keeps only the
  // latest drawing and switching to another means generating it again.
  for (const auto &[w, n] : allSizes()) {
    registerSearchAndRuns(w, n);
    if (plainFits(w, n))
      registerBench("search/plain", w, n, [](benchmark::State &s, const BenchDrawing &d) {
        searchBench(s, d, crossweave::makePlainScan);
      });
    registerBench("floor", w, n, floorBench);
    registerBench("floor/bare", w, n, bareFloorBench);
  }
  // Not a size of the table: with sparse 10 000 it forms the pair from which larger plain scans
  // are scaled. Doubling the edges should take about four times as long.
  registerBench("search/plain", Workload::Sparse, 20000,
                [](benchmark::State &s, const BenchDrawing &d) {
                  searchBench(s, d, crossweave::makePlainScan);
                });
  // The thread curve: the exact mode's stages and its whole run (reports included) on 1 to 15
  // threads. Sparse 10^7 is registered too, for a run of its own (--benchmark_filter).
  for (const auto &[w, n] : {std::make_pair(Workload::Sparse, std::size_t(100000)),
                             std::make_pair(Workload::Sparse, std::size_t(1000000)),
                             std::make_pair(Workload::Dense, std::size_t(10000)),
                             std::make_pair(Workload::Sparse, std::size_t(10000000)),
                             std::make_pair(Workload::Local, std::size_t(1000000)),
                             std::make_pair(Workload::Local, std::size_t(10000000))})
    for (const unsigned threads : {1u, 2u, 4u, 8u, 15u}) {
      // registerBench appends the workload and the size, so a full name reads
      // run/exact/threads:4/sparse/100000. Without the suffix the five thread counts would share
      // one name.
      const std::string suffix = "/threads:" + std::to_string(threads);
      // The thread count is captured by value, since the body runs long after this loop has ended.
      registerBench("exact/threaded_stages" + suffix, w, n,
                    [threads](benchmark::State &s, const BenchDrawing &d) {
                      exactThreadedStagesBench(s, d, threads);
                    });
      registerBench("run/exact" + suffix, w, n,
                    [threads](benchmark::State &s, const BenchDrawing &d) {
                      runBench(s, d, true, makeNullProgress, threads);
                    });
    }
  // Drawings whose long segments crowd cells, clusters and a huge coordinate, beside local
  // edges of the same count.
  for (const Workload w :
       {Workload::Local, Workload::Star, Workload::Radial, Workload::Clustered, Workload::Huge})
    for (const std::size_t n : {std::size_t(100000), std::size_t(1000000)})
      registerSearchAndRuns(w, n);
  // phasesBench passes n * n as a 32-bit total, so its sizes must stay below 65 536; the largest
  // here, 10 000, gives 10^8.
  registerBench("phases", Workload::Sparse, 5000, phasesBench);
  registerBench("phases", Workload::Dense, 3000, phasesBench);
  registerBench("phases", Workload::Dense, 10000, phasesBench);
  return 0;
}();

} // namespace

void registerBench(const std::string &name, Workload w, std::size_t n,
                   std::function<void(benchmark::State &, const BenchDrawing &)> body) {
  // The drawing is looked up when the benchmark is called, before the body's timed loop.
  // Registering therefore generates nothing, and a filtered-out size costs no memory.
  benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(
      (name + "/" + nameOf(w) + "/" + std::to_string(n)).c_str(),
      [w, n, body](benchmark::State &state) { body(state, drawingOf(w, n)); });
  // Wall time is used because the main thread's CPU time would miss the work done on other
  // threads.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  // Dense drawings count as heavy much earlier because their crossings grow as n^2: dense 3000
  // runs once, while sparse 10 000 repeats for at least 0.2 s. The library accepts a fixed
  // iteration count or a minimum time, not both.
  const bool heavy = n >= 100000 || (w == Workload::Dense && n >= 3000);
  if (heavy)
    b->Iterations(1);
  else
    b->MinTime(0.2);
}

const std::vector<std::pair<Workload, std::size_t>> &allSizes() {
  // A static inside the function is built on the first call. Initialisers in several source files
  // read this table before main, and the order between files is not fixed, so a namespace-scope
  // table might still be empty then.
  static const std::vector<std::pair<Workload, std::size_t>> sizes = {
      {Workload::Sparse, 1000},    {Workload::Sparse, 10000},  {Workload::Sparse, 100000},
      {Workload::Sparse, 1000000}, {Workload::Dense, 1000},    {Workload::Dense, 3000},
      {Workload::Dense, 10000},    {Workload::Lattice, 10000}, {Workload::Lattice, 100000}};
  return sizes;
}

} // namespace crossweave_bench
