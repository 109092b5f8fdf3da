# SPDX-License-Identifier: MIT
"""The Python package side by side with the C++ run alone, shapely's noding and plain NetworkX.

    /usr/bin/python3 bench/python_bench.py [--build build] [--workload sparse] [--edges 100000]

One run measures, on the same benchmark drawing (written by build/bin/planarize_bench, which also
times the library alone): planarize_segments in both modes, shapely's unary_union of the same
segments as LineStrings, and planarize(G, pos) against building the same result graph with plain
NetworkX calls. Times are the fastest of --repeats runs (shapely: one run, it is slow).
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def fastest(run, repeats):
    best, value = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        value = run()
        best = min(best, time.perf_counter() - start)
    return best * 1e3, value


def plain_networkx_result(G, nodes, result, crossweave):
    """The result graph of `result` built with plain NetworkX calls: what any planarize(G) must
    at least do."""
    import networkx as nx
    H = nx.Graph()
    H.graph.update(G.graph)
    H.add_nodes_from(G.nodes(data=True))
    crossings = [crossweave.Crossing(i) for i in range(len(result.xy) - len(nodes))]
    H.add_nodes_from((c, {"crossing": True}) for c in crossings)
    every = nodes + crossings
    edge_data = [d for _, _, d in G.edges(data=True)]
    H.add_edges_from((every[s], every[t], edge_data[o]) for (s, t), o in
                     zip(result.edges.tolist(), result.edge_origin.tolist()))
    return H


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--workload", default="sparse", choices=["sparse", "dense", "lattice"])
    parser.add_argument("--edges", type=int, default=100000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-shapely", action="store_true")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import crossweave

    with tempfile.TemporaryDirectory() as folder:
        cxx = json.loads(subprocess.run(
            [os.path.join(args.build, "bin", "planarize_bench"), args.workload, str(args.edges),
             folder, str(args.repeats)], check=True, capture_output=True, text=True).stdout)
        xy = np.fromfile(os.path.join(folder, "xy.f32"), dtype=np.float32).reshape(-1, 2)
        edges = np.fromfile(os.path.join(folder, "edges.u32"), dtype=np.uint32).reshape(-1, 2)
    xy64 = xy.astype(np.float64)
    rows = [("workload", f"{args.workload}, {len(xy)} nodes, {len(edges)} edges"),
            ("library stages, exact mode", f"host graph {cxx['exact_build_ms']:.1f} ms, "
             f"plug-in run {cxx['exact_run_ms']:.1f} ms, result {cxx['exact_read_ms']:.1f} ms")]

    for exact, name in ((True, "exact"), (False, "default")):
        ms, out = fastest(lambda: crossweave.planarize_segments(xy64, edges, exact=exact),
                          args.repeats)
        assert len(out.edges) == cxx[f"{name}_edges_out"], "the same result as the C++ run"
        rows.append((f"C++ run alone, {name} mode", f"{cxx[name + '_ms']:.1f} ms"))
        rows.append((f"planarize_segments, {name} mode",
                     f"{ms:.1f} ms = {ms / cxx[name + '_ms']:.2f}x the C++ run, "
                     f"{len(out.edges)} edges out"))
        if exact:
            exact_ms, result = ms, out

    if not args.no_shapely:
        try:
            import shapely
            from shapely.geometry import LineString
            from shapely.ops import unary_union
        except ImportError:
            rows.append(("shapely unary_union", "shapely not installed (python3-shapely)"))
        else:
            lines = [LineString(segment) for segment in xy64[edges.astype(np.int64)].tolist()]
            ms, union = fastest(lambda: unary_union(lines), 1)
            rows.append((f"shapely {shapely.__version__} unary_union",
                         f"{ms:.1f} ms, {len(union.geoms)} pieces; exact planarize_segments "
                         f"{ms / exact_ms:.1f}x faster"))

    import networkx as nx
    G = nx.Graph()
    G.add_nodes_from((i, {"label": str(i)}) for i in range(len(xy)))
    G.add_edges_from(((int(s), int(t), {"weight": 1.0}) for s, t in edges.tolist()))
    pos = dict(enumerate(map(tuple, xy64.tolist())))
    nodes = list(G)
    graph_edges = np.array([(u, v) for u, v in G.edges()], dtype=np.int64)
    graph_result = crossweave.planarize_segments(xy64, graph_edges)
    plain_ms, plain = fastest(lambda: plain_networkx_result(G, nodes, graph_result, crossweave),
                              args.repeats)
    ms, H = fastest(lambda: crossweave.planarize(G, pos), args.repeats)
    assert H.number_of_edges() == plain.number_of_edges()
    rows.append(("plain NetworkX build of the result", f"{plain_ms:.1f} ms "
                 f"({G.number_of_edges()} edges in, {H.number_of_edges()} out)"))
    rows.append(("planarize(G, pos)", f"{ms:.1f} ms = {ms / plain_ms:.2f}x the plain build"))

    width = max(len(r[0]) for r in rows)
    for label, value in rows:
        print(f"{label:<{width}}  {value}")


if __name__ == "__main__":
    main()
