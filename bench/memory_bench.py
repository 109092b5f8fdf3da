#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Peak memory of whole runs on local drawings (random points, each joined to its 3 nearest
neighbours): the planarization library through the plug-in (exact, snap and default modes, heap at
each stage from memory_bench), and the program, GraphML in and out (resident peak of the child, from
wait4), against the result's own size and the size of the GraphML written. One run at a time."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time


def measured(command):
    """Wall seconds, peak resident MB (2^20 bytes) and output of one child run of `command`."""
    with tempfile.TemporaryFile(mode="w+") as log:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=log, stderr=log, text=True)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.monotonic() - start
        log.seek(0)
        text = log.read()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), text))
    return elapsed, usage.ru_maxrss / 1024.0, text


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--edges", default="1000000,10000000",
                        help="edge counts of the drawings (comma separated)")
    parser.add_argument("--program-modes", default="exact,snap",
                        help="the program's modes: exact, snap (its default), compatible")
    parser.add_argument("--library-modes", default="exact,snap,compatible")
    parser.add_argument("--compatible-up-to", type=int, default=2000000,
                        help="the default (compatible) mode only up to this many edges: its n^2/100"
                             " progress reports take about half an hour at 10^7")
    parser.add_argument("--work", help="folder for the drawings (default: a temporary one)")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bin", "memory_bench")
    program = os.path.join(args.build, "bin", "crossweave")
    mb = 2.0 ** 20

    print("Library (memory_bench library EDGES MODE; heap above the input arrays, MB):")
    print()
    print("| edges in | mode | nodes out | edges out | host graph | after run | peak | result |"
          " peak / result | host bytes a node + an edge |")
    print("| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |")
    for edges in [int(v) for v in args.edges.split(",") if v]:
        for mode in [m for m in args.library_modes.split(",") if m]:
            if mode == "compatible" and edges > args.compatible_up_to:
                continue
            proc = subprocess.run([bench, "library", str(edges), mode], check=True,
                                  capture_output=True, text=True)
            r = json.loads(proc.stdout)
            host = r["host_graph_bytes"]
            per_node = 36  # degrees 8, float layout 12, double layout 16
            per_edge = (host - per_node * r["nodes_in"]) / r["edges_in"]
            print("| %d | %s | %d | %d | %.0f | %.0f | %.0f | %.0f | %.2f | %d + %.1f |"
                  % (r["edges_in"], mode, r["nodes_out"], r["edges_out"], r["host_graph_MB"],
                     r["after_run_MB"], r["read_peak_MB"], r["result_own_MB"],
                     r["read_peak_MB"] / r["result_own_MB"], per_node, per_edge))
    print()

    program_modes = [m for m in args.program_modes.split(",") if m]
    if not program_modes:
        return
    work = args.work or tempfile.mkdtemp(prefix="crossweave-memory-")
    os.makedirs(work, exist_ok=True)
    print("Program (crossweave [--exact] local.graphml -o out.graphml; resident peak, MB):")
    print()
    print("| edges in | mode | GraphML read MB | run s | peak MB | GraphML written MB |"
          " peak / written |")
    print("| ---: | --- | ---: | ---: | ---: | ---: | ---: |")
    for edges in [int(v) for v in args.edges.split(",") if v]:
        source = os.path.join(work, "local%d.graphml" % edges)
        if not os.path.exists(source):
            subprocess.run([bench, "graphml", str(edges), source], check=True,
                           capture_output=True)
        for mode in program_modes:
            result = os.path.join(work, "local%d.%s.graphml" % (edges, mode))
            if mode == "compatible" and edges > args.compatible_up_to:
                continue
            flags = {"exact": ["--exact"], "compatible": ["--compatible"], "snap": []}[mode]
            seconds, peak, text = measured([program] + flags + [source, "-o", result])
            if not re.search(r"crossing (point|node)s? added", text):
                sys.exit("unexpected output: " + text)
            written = os.path.getsize(result) / mb
            print("| %d | %s | %.0f | %.1f | %.0f | %.0f | %.2f |"
                  % (edges, mode, os.path.getsize(source) / mb, seconds, peak, written,
                     peak / written))
            os.remove(result)
        if not args.work:
            os.remove(source)


if __name__ == "__main__":
    main()
