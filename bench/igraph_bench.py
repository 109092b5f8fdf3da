# SPDX-License-Identifier: MIT
"""A large igraph drawing planarized by the program: wall time and peak memory against the output.

    /usr/bin/python3 bench/igraph_bench.py [--build build] [--nodes 4300] [--edges 15000]
    /usr/bin/python3 bench/igraph_bench.py --write drawing.graphml    # only make the drawing

The drawing is what an igraph user has at hand: a G(n, m) random graph (or a Barabasi-Albert one
with --model ba) laid out by igraph's Fruchterman-Reingold, written by igraph's write_graphml with
the positions as node attributes x and y. Python's random module seeds igraph, so a seed gives
the same drawing on every machine with the same igraph (Debian's python3-igraph 0.10). The
default, 4 300 nodes and 15 000 edges, has about 8.3 million crossings: long edges across a
round cloud of nodes. Each run is `crossweave drawing.graphml -o out.EXT` (exact mode, and
--compatible for the default mode), measured by wall time and the resident peak of the process;
the output is removed after each run. The peak starts from this script's own resident size,
about 60 MB, which the child shares until it becomes the program, so small runs read high. The
default set needs up to 4 GB of disk at a time and takes 7 to 10 minutes, most of it the DOT run.
"""

import argparse
import os
import random
import re
import sys
import tempfile

import igraph

from program_bench import measured


def drawing(nodes, edges, model, seed):
    """The graph, laid out, with the layout's coordinates as the attributes x and y."""
    random.seed(seed)
    if model == "ba":
        graph = igraph.Graph.Barabasi(nodes, max(1, edges // nodes))
    else:
        graph = igraph.Graph.Erdos_Renyi(n=nodes, m=edges)
    layout = graph.layout_fruchterman_reingold()
    graph.vs["x"] = [p[0] for p in layout]
    graph.vs["y"] = [p[1] for p in layout]
    return graph


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--nodes", type=int, default=4300)
    parser.add_argument("--edges", type=int, default=15000)
    parser.add_argument("--model", choices=["er", "ba"], default="er",
                        help="er: G(n, m) with --edges edges; ba: Barabasi-Albert with "
                             "--edges / --nodes edges per new node")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", default="exact:graphml,compatible:graphml,exact:json,exact:gv",
                        help="MODE:EXTENSION pairs, MODE exact or compatible")
    parser.add_argument("--write", metavar="PATH", help="write the drawing there and stop")
    parser.add_argument("--work", help="folder for the drawing and outputs (default: a temporary "
                                       "one)")
    args = parser.parse_args()

    graph = drawing(args.nodes, args.edges, args.model, args.seed)
    if args.write:
        graph.write_graphml(args.write)
        return
    program = os.path.join(args.build, "bin", "crossweave")
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        source = os.path.join(work, "drawing.graphml")
        graph.write_graphml(source)
        print("%s drawing, %d nodes, %d edges, seed %d (%.1f MB)"
              % (args.model, graph.vcount(), graph.ecount(), args.seed,
                 os.path.getsize(source) / 1e6))
        print()
        print("| mode | output | new nodes | edges out | run s | peak MB | output MB"
              " | peak / output |")
        print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        for run in args.runs.split(","):
            mode, extension = run.split(":")
            if mode not in ("exact", "compatible"):
                sys.exit("unknown mode: " + mode)
            result = os.path.join(work, "out." + extension)
            command = [program, source, "-o", result] + (["--compatible"] if mode != "exact"
                                                         else [])
            seconds, peak, text = measured(command)
            summary = re.search(r"(\d+) crossing (?:point|node)s? added.* (\d+) edges? out", text)
            written = os.path.getsize(result) / 2**20
            os.remove(result)
            print("| %s | %s | %s | %s | %.1f | %.0f | %.0f | %.2f |"
                  % (mode, extension, summary.group(1), summary.group(2), seconds, peak, written,
                     peak / written), flush=True)


if __name__ == "__main__":
    main()
