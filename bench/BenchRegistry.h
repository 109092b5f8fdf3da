// SPDX-License-Identifier: MIT
// What the benchmark files share: the sizes of each workload and the registration of a
// benchmark under a readable name.
#pragma once

#include "BenchDrawings.h"

#include <benchmark/benchmark.h>

#include <brimel/PluginProgress.h>

#include <functional>
#include <memory>
#include <string>

namespace crossweave_bench {

/// Registers `body` as benchmark `name` for drawing `w` of `n` edges; heavy ones run once.
void registerBench(const std::string &name, Workload w, std::size_t n,
                   std::function<void(benchmark::State &, const BenchDrawing &)> body);

/// A whole run of the loaded plug-in on `d`, in its exact mode when `exact`, reporting to a
/// reporter that `makeReporter` makes, on `threads` threads (0: the plug-in's default, one);
/// building the input graph is left out of the time.
void runBench(benchmark::State &state, const BenchDrawing &d, bool exact,
              const std::function<std::unique_ptr<brm::PluginProgress>()> &makeReporter,
              unsigned threads = 0);

/// Every (workload, size) pair of the table.
const std::vector<std::pair<Workload, std::size_t>> &allSizes();

} // namespace crossweave_bench
