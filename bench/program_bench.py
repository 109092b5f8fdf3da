#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The whole program on generated drawings: peak memory against the size of the GraphML it writes
# (dense drawings), GraphML reading and writing against NetworkX, and each format's writer.
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time


def write_graphml(path, points, edges):
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
                  '<key id="x" for="node" attr.name="x" attr.type="double"/>\n'
                  '<key id="y" for="node" attr.name="y" attr.type="double"/>\n'
                  '<key id="w" for="edge" attr.name="weight" attr.type="double"/>\n'
                  '<graph edgedefault="undirected">\n')
        for i, (x, y) in enumerate(points):
            out.write('<node id="n%d"><data key="x">%.6f</data><data key="y">%.6f</data></node>\n'
                      % (i, x, y))
        for i, (s, t) in enumerate(edges):
            out.write('<edge id="e%d" source="n%d" target="n%d"><data key="w">%d</data></edge>\n'
                      % (i, s, t, i % 7))
        out.write('</graph>\n</graphml>\n')


def dense(n, seed):
    """n long random segments in a 1000 x 1000 square, each with its own two nodes."""
    rng = random.Random(seed)
    points = [(rng.random() * 1000, rng.random() * 1000) for _ in range(2 * n)]
    return points, [(2 * i, 2 * i + 1) for i in range(n)]


def chains(n, seed):
    """n short edges along random walks: a large drawing with few crossings."""
    rng = random.Random(seed)
    points, edges = [], []
    while len(edges) < n:
        x, y = rng.random() * 10000, rng.random() * 10000
        points.append((x, y))
        for _ in range(min(999, n - len(edges))):
            x += rng.random() - 0.5
            y += rng.random() - 0.5
            points.append((x, y))
            edges.append((len(points) - 2, len(points) - 1))
    return points, edges


def measured(command):
    """Wall seconds and peak resident megabytes of one run of `command`."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    out, err = process.stdout.read(), process.stderr.read()
    process.stdout.close()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(command), out, err))
    return elapsed, usage.ru_maxrss / 1024.0, out + err


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--dense", default="3000,5000", help="edge counts of the dense rows")
    parser.add_argument("--large", type=int, default=1000000,
                        help="edges of the GraphML read and written against NetworkX (0: none)")
    args = parser.parse_args()
    program = os.path.join(args.build, "bin", "crossweave")
    converter = os.path.join(args.build, "bin", "format_convert")
    formats = os.path.join(args.build, "bin", "format_io_bench")

    with tempfile.TemporaryDirectory() as work:
        print("| drawing | edges | crossings | run s | peak MB | GraphML written MB | peak / written |")
        print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        last = None
        for n in [int(v) for v in args.dense.split(",") if v]:
            source = os.path.join(work, "dense%d.graphml" % n)
            write_graphml(source, *dense(n, n))
            result = os.path.join(work, "dense%d.planar.graphml" % n)
            seconds, peak, text = measured([program, source, "-o", result])
            crossings = re.search(r"(\d+) crossing (?:point|node)s? added", text).group(1)
            written = os.path.getsize(result) / 2**20
            print("| dense | %d | %s | %.2f | %.0f | %.0f | %.2f |"
                  % (n, crossings, seconds, peak, written, peak / written))
            last = result

        if last:
            print()
            print("Writers on %s (read, then each format written to a byte counter; best of 3):"
                  % os.path.basename(last))
            print(subprocess.run([formats, last], check=True, capture_output=True,
                                 text=True).stdout)

        if args.large:
            source = os.path.join(work, "large.graphml")
            write_graphml(source, *chains(args.large, 1))
            ours, peak, _ = measured([converter, "graphml", source,
                                      os.path.join(work, "ours.graphml")])
            script = ("import networkx as nx, sys\n"
                      "nx.write_graphml(nx.read_graphml(sys.argv[1]), sys.argv[2])\n")
            theirs, theirs_peak, _ = measured(["/usr/bin/python3", "-c", script, source,
                                               os.path.join(work, "theirs.graphml")])
            print("| GraphML read + write | edges | crossweave s | NetworkX s | speed-up |"
                  " crossweave MB | NetworkX MB |")
            print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
            print("| chains | %d | %.2f | %.2f | %.1f | %.0f | %.0f |"
                  % (args.large, ours, theirs, theirs / ours, peak, theirs_peak))


if __name__ == "__main__":
    main()
