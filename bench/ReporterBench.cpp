// SPDX-License-Identifier: MIT
// What one progress report costs the program's reporter, hidden and shown, beside a reporter
// that only counts.
#include "BenchRegistry.h"
#include "NullProgress.h"

#include "ProgressBar.h"

#include <chrono>
#include <cstdio>

namespace crossweave_bench {

namespace {

// Reports in one iteration of the benchmark loop; the three iterations fixed below make 3 * 10^8
// calls per benchmark.
constexpr std::uint64_t reports = 100000000;

void reportBench(benchmark::State &state, brm::PluginProgress &reporter) {
  // Read once outside the loop, so the span covers all iterations together and is divided by their
  // number at the end.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint32_t step = 0;
    for (std::uint64_t r = 0; r < reports; ++r) {
      // 100 * 10^8 is more than 32 bits hold, so step wraps around twice in an iteration, which is
      // well defined for an unsigned type.
      step += 100;
      // The answer is tested on every call. The figure below divides by the full number of
      // reports, so it holds only for reporters that never ask to stop.
      if (reporter.reportProgress(step, 0) != brm::BRM_CONTINUE)
        break;
    }
    // Makes the final step count as used, so the compiler can't drop its computation.
    benchmark::DoNotOptimize(step);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 0.6 s over 3 iterations is 0.6 * 10^9 / (3 * 10^8) = 2 ns.
  state.counters["ns_per_report"] = seconds * 1e9 / double(reports * state.iterations());
}

// Its initializer registers the benchmarks while the program starts, before main; the value itself
// carries nothing.
const int registered = [] {
  benchmark::RegisterBenchmark("reporter/counting",
                               [](benchmark::State &state) {
                                 const std::unique_ptr<brm::PluginProgress> counting =
                                     makeCountingProgress();
                                 reportBench(state, *counting);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("reporter/bar_hidden",
                               [](benchmark::State &state) {
                                 crossweave::app::ProgressBar bar(stderr, false);
                                 reportBench(state, bar);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("reporter/bar_shown",
                               [](benchmark::State &state) {
                                 // The shown bar writes to the null device, so a terminal's speed
                                 // stays out of the figure.
                                 std::FILE *sink = std::fopen("/dev/null", "w");
                                 {
                                   // The inner block ends the bar's life before the stream it was
                                   // given is closed.
                                   crossweave::app::ProgressBar bar(sink, true);
                                   reportBench(state, bar);
                                   bar.finish();
                                 }
                                 std::fclose(sink);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  // The program's planarizing phase: the plug-in's whole run reporting to the hidden bar, as
  // `crossweave -q` (or without a terminal) runs it, beside run/fast and run/exact.
  for (const bool exact : {false, true})
    for (const std::size_t n : {std::size_t(100000), std::size_t(1000000)})
      registerBench(exact ? "program_run/exact" : "program_run/fast", Workload::Sparse, n,
                    [exact](benchmark::State &s, const BenchDrawing &d) {
                      // The flag is captured by copy, so the closure does not depend on the loop
                      // variable. The inner lambda makes a new hidden bar each time it is called.
                      runBench(s, d, exact, [] {
                        return std::make_unique<crossweave::app::ProgressBar>(stderr, false);
                      });
                    });
  return 0;
}();

} // namespace

} // namespace crossweave_bench
