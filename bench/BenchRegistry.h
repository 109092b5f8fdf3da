// What the benchmark files share: the sizes of each workload and the registration of a
// benchmark under a readable name.
#pragma once

#include "BenchDrawings.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace crossweave_bench {

/// Registers `body` as benchmark `name` for drawing `w` of `n` edges; heavy ones run once.
void registerBench(const std::string &name, Workload w, std::size_t n,
                   std::function<void(benchmark::State &, const BenchDrawing &)> body);

/// Every (workload, size) pair of the table.
const std::vector<std::pair<Workload, std::size_t>> &allSizes();

} // namespace crossweave_bench
