// SPDX-License-Identifier: MIT
// CGAL as an outside reference on the same segments: the sweep (compute_intersection_points,
// exact constructions) and box_self_intersection_d over the segments' boxes followed by exact
// orientation tests.
#include "BenchRegistry.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_sweep_2_algorithms.h>
#include <CGAL/box_intersection_d.h>

namespace crossweave_bench {

namespace {

using Epeck = CGAL::Exact_predicates_exact_constructions_kernel;
using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

void sweepBench(benchmark::State &state, const BenchDrawing &d) {
  using Traits = CGAL::Arr_segment_traits_2<Epeck>;
  std::vector<Traits::Curve_2> curves;
  for (const auto &e : d.edges) {
    const brm::Coord a = d.nodes[e.first], b = d.nodes[e.second];
    if (a.getX() != b.getX() || a.getY() != b.getY())
      curves.emplace_back(Epeck::Point_2(a.getX(), a.getY()), Epeck::Point_2(b.getX(), b.getY()));
  }
  std::size_t points = 0;
  Traits traits;
  for (auto _ : state) {
    std::vector<Epeck::Point_2> found;
    CGAL::compute_intersection_points(curves.begin(), curves.end(), std::back_inserter(found),
                                      false, traits);
    points = found.size();
  }
  state.counters["points"] = double(points);
}

// The arrangement of the segments with exact constructions: the plane graph that the exact
// mode builds, one vertex per meeting point and one edge per piece.
void arrangementBench(benchmark::State &state, const BenchDrawing &d) {
  using Traits = CGAL::Arr_segment_traits_2<Epeck>;
  using Arrangement = CGAL::Arrangement_2<Traits>;
  std::vector<Traits::Curve_2> curves;
  for (const auto &e : d.edges) {
    const brm::Coord a = d.nodes[e.first], b = d.nodes[e.second];
    if (a.getX() != b.getX() || a.getY() != b.getY())
      curves.emplace_back(Epeck::Point_2(a.getX(), a.getY()), Epeck::Point_2(b.getX(), b.getY()));
  }
  std::size_t vertices = 0, edges = 0;
  for (auto _ : state) {
    Arrangement arrangement;
    CGAL::insert(arrangement, curves.begin(), curves.end());
    vertices = arrangement.number_of_vertices();
    edges = arrangement.number_of_edges();
    state.PauseTiming();
    arrangement.clear();
    state.ResumeTiming();
  }
  state.counters["vertices"] = double(vertices);
  state.counters["edges_out"] = double(edges);
}

struct Seg {
  Epick::Point_2 a, b;
  std::uint32_t source, target;
};
using Box = CGAL::Box_intersection_d::Box_with_handle_d<double, 2, const Seg *>;

void boxBench(benchmark::State &state, const BenchDrawing &d) {
  std::vector<Seg> segments;
  for (const auto &e : d.edges) {
    const brm::Coord a = d.nodes[e.first], b = d.nodes[e.second];
    segments.push_back(Seg{Epick::Point_2(a.getX(), a.getY()), Epick::Point_2(b.getX(), b.getY()),
                           e.first, e.second});
  }
  std::vector<Box> input;
  for (const Seg &s : segments)
    input.emplace_back(s.a.bbox() + s.b.bbox(), &s);
  std::size_t crossings = 0;
  for (auto _ : state) {
    std::vector<Box> boxes = input;
    std::size_t count = 0;
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), [&](const Box &p, const Box &q) {
      const Seg &s = *p.handle(), &t = *q.handle();
      if (s.source == t.source || s.source == t.target || s.target == t.source ||
          s.target == t.target)
        return;
      if (CGAL::orientation(s.a, s.b, t.a) * CGAL::orientation(s.a, s.b, t.b) < 0 &&
          CGAL::orientation(t.a, t.b, s.a) * CGAL::orientation(t.a, t.b, s.b) < 0)
        ++count;
    });
    crossings = count;
  }
  state.counters["crossings"] = double(crossings);
}

// The sweep constructs every crossing exactly: beyond these sizes one run takes minutes (the
// arrangement at sparse 10^6 ran out of this machine's 24 GB after 212 s, 20.9 GB resident).
bool sweepFits(Workload w, std::size_t n) { return w == Workload::Dense ? n <= 3000 : n <= 100000; }

const int registered = [] {
  for (const auto &[w, n] : allSizes()) {
    if (sweepFits(w, n))
      registerBench("cgal_sweep", w, n, sweepBench);
    if (sweepFits(w, n))
      registerBench("cgal_arrangement", w, n, arrangementBench);
    if (!(w == Workload::Sparse && n >= 1000000)) // as for GEOS: minutes per run
      registerBench("cgal_box", w, n, boxBench);
  }
  return 0;
}();

} // namespace

} // namespace crossweave_bench
