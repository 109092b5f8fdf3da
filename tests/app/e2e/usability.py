# SPDX-License-Identifier: MIT
"""What a new user meets first: messages that show the input's control characters as escapes,
the hint at other position names, --count, --mark, --scale and --dot-units, labels once per
chain, the warning on curved DOT edges, pictures, and standard error without a blank line when it
is no terminal."""
import json
import os
import signal
import subprocess
import time

import harness

CROSS = [("a", 0, 0), ("b", 10, 10), ("c", 0, 10), ("d", 10, 0)]


def dot(nodes, edges, directed=False, extra=""):
    op = "->" if directed else "--"
    lines = ["%s {%s" % ("digraph" if directed else "graph", extra)]
    lines += ['  %s [pos="%s,%s"];' % n for n in nodes]
    lines += ["  %s %s %s%s;" % (s, op, t, (" [%s]" % a) if a else "") for s, t, a in edges]
    return "\n".join(lines) + "\n}\n"


def escaped_messages(run):
    # Ids holding terminal escapes (clear the screen, retitle the window) and a byte that is no
    # UTF-8, in each place a message quotes them.
    hostile = "\x1b[2J\x1b]0;owned\x07"
    cases = [
        ("GraphMLId", "g.graphml", harness.graphml_text([(hostile, {})], []), "\\x1b[2J\\x1b]0;owned\\x07"),
        ("DotId", "g.gv", 'graph { "%s\xff" }\n' % hostile, "\\x1b[2J"),
        ("BidiOverride", "g.gv", 'graph { "abc\u202edef" }\n', "\\u202e"),
    ]
    for name, file, text, shown in cases:
        path = run.path(name + "-" + file)
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text.replace("\xff", "\udcff"))
        r = run.crossweave(path)
        run.check(r.returncode == 1 and shown in r.stderr and "\x1b" not in r.stderr
                  and "\u202e" not in r.stderr,
                  "%s: the message shows the id's control characters as escapes" % name, repr(r.stderr))


def position_hint(run):
    run.write("lonlat.graphml", harness.graphml_text(
        [("a", {"lon": 0, "lat": 0}), ("b", {"lon": 1, "lat": 1})], [("a", "b", {})],
        keys={"lon": "double", "lat": "double"}))
    r = run.crossweave("lonlat.graphml")
    run.check(r.returncode == 1 and "--coordinates lon,lat" in r.stderr
              and "--missing-position=origin" not in r.stderr,
              "positions under other names: the hint names --coordinates with them", r.stderr)
    r = run.crossweave("lonlat.graphml", "--coordinates", "lon,lat", "-o", "ll.graphml")
    run.check(r.returncode == 0, "and that --coordinates reads them", r.stderr)


def count(run):
    # Two crossing diagonals; e inside c--d, so that e--f touches it; g--h and i--j overlap
    # along 35..40 (i inside g--h, h inside i--j: one touching pair, one overlapping pair).
    nodes = CROSS + [("e", 2, 8), ("f", 2, 20), ("g", 30, 0), ("h", 40, 0), ("i", 35, 0),
                     ("j", 50, 0)]
    edges = [("a", "b", ""), ("c", "d", ""), ("e", "f", ""), ("g", "h", ""), ("i", "j", "")]
    run.write("meet.gv", dot(nodes, edges))
    before = run.entries()
    # (options, the line's words, the JSON's fields)
    rows = [([], ["1 crossing point", "1 crossing pair", "2 touching pairs", "1 overlapping pair",
                  "3 nodes on edges"],
             None),
            (["--json"], None, {"mode": "exact", "crossing_nodes": 1, "crossing_pairs": 1,
                                "touching_pairs": 2, "overlapping_pairs": 1, "nodes_on_edges": 3,
                                "nodes": 10, "edges": 5, "stopped": False}),
            (["--compatible"], ["crossing node"], None),
            (["--compatible", "--json"], None, {"mode": "compatible"})]
    for options, words, fields in rows:
        r = run.crossweave("meet.gv", "--count", *options)
        label = "--count " + " ".join(options)
        if not run.check(r.returncode == 0 and len(r.stdout.splitlines()) == 1,
                         "%s prints one line" % label, (r.returncode, r.stdout, r.stderr)):
            continue
        if words:
            run.check(all(w in r.stdout for w in words), "%s says what it found" % label, r.stdout)
        if fields:
            got = json.loads(r.stdout)
            run.check(all(got.get(k) == v for k, v in fields.items()),
                      "%s answers the counts as JSON" % label, got)
    run.check(run.entries() == before, "--count writes nothing", run.entries())
    r = run.crossweave("meet.gv", "--count", "-o", "x.gv")
    run.check(r.returncode == 2, "--count with an output is a usage error", r.stderr)


def mark(run):
    taken = dot(CROSS, [("a", "b", ""), ("c", "d", "")]).replace(
        'a [pos="0,0"]', 'a [pos="0,0", crossing="maybe"]')
    run.write("taken.gv", taken)
    r = run.crossweave("taken.gv")
    run.check(r.returncode == 1 and "--mark" in r.stderr and "maybe" in r.stderr,
              "a crossing attribute with other values is refused, suggesting --mark", r.stderr)
    r = run.crossweave("taken.gv", "--mark", "meets", "-o", "-")
    run.check(r.returncode == 0 and "meets=true" in r.stdout and 'crossing=maybe' in r.stdout
              and "shape=point" in r.stdout,
              "--mark names the mark, and crossing nodes are still drawn as points", r.stdout)
    r = run.crossweave("taken.gv", "--mark", "pos")
    run.check(r.returncode == 2, "--mark may not take a position's name", r.stderr)


def scale(run):
    run.write("unit.gv", dot([("a", 0, 0), ("b", 1, 1), ("c", 0, 1), ("d", 1, 0)],
                             [("a", "b", ""), ("c", "d", "")]))
    r = run.crossweave("unit.gv", "--scale", "100,10", "-o", "-")
    run.check(r.returncode == 0 and 'pos="0.5,0.5"' in r.stdout and 'pos="1,1"' in r.stdout,
              "--scale multiplies in and divides out: the result is in the input's units", r.stdout)
    # Off the compatible mode the run decides on the file's own numbers: a scale whose division
    # back would round (3) changes nothing, and it gives --grid its unit.
    run.write("thirds.gv", dot([("a", 0, 0), ("b", 1, 0.7), ("c", 0.1, 1), ("d", 0.9, 0.1)],
                               [("a", "b", ""), ("c", "d", "")]))
    plain = run.crossweave("thirds.gv", "-o", "-")
    scaled = run.crossweave("thirds.gv", "--scale", "3", "-o", "-")
    run.check(plain.returncode == 0 and scaled.stdout == plain.stdout,
              "--scale does not move the exact result", scaled.stdout)
    pixels = run.crossweave("thirds.gv", "--grid", "0.125", "-o", "-")
    units = run.crossweave("thirds.gv", "--scale", "8", "--grid", "1", "-o", "-")
    run.check(pixels.returncode == 0 and units.stdout == pixels.stdout,
              "--grid is in the run's units", units.stdout)
    r = run.crossweave("unit.gv", "--dot-units", "-o", "dotunits.gv")
    # Both edges are sqrt(2) long: they become 72 points.
    if run.check(r.returncode == 0, "--dot-units runs", r.stderr):
        b = harness.load_dot(run.path("dotunits.gv")).positions["b"]
        run.check(abs(b[0] - 72 / 2 ** 0.5) < 1e-9 and abs(b[1] - 72 / 2 ** 0.5) < 1e-9,
                  "--dot-units makes the median edge an inch", b)
    for bad in ("0", "-1", "x", "1,2,3", "nan"):
        r = run.crossweave("unit.gv", "--scale", bad)
        run.check(r.returncode == 2, "--scale %s is a usage error" % bad, r.stderr)


def labels_once(run):
    # a--b crosses three edges and passes through node m; its label goes on the piece that
    # holds its midpoint, its head and tail decorations on the pieces at a and b.
    nodes = [("a", 0, 0), ("b", 100, 0), ("p", 10, -5), ("q", 10, 5), ("r", 60, -5), ("s", 60, 5),
             ("t", 80, -5), ("u", 80, 5), ("m", 90, 0)]
    edges = [("a", "b", 'label=L, xlabel=X, headlabel=H, taillabel=T'), ("p", "q", ""),
             ("r", "s", ""), ("t", "u", "")]
    run.write("labels.gv", dot(nodes, edges, directed=True))
    r = run.crossweave("labels.gv", "-o", "labels.planar.gv")
    if not run.check(r.returncode == 0, "a labelled chain is planarized", r.stderr):
        return
    pieces = harness.load_dot(run.path("labels.planar.gv")).edges
    with_value = lambda name: [(u, v) for u, v, attrs in pieces if name in attrs]
    # The midpoint (50, 0) lies between the crossings at x = 10 (c0) and x = 60 (c1).
    run.check(with_value("label") == [("c0", "c1")] and with_value("xlabel") == [("c0", "c1")],
              "a chain holds its label and xlabel once, on the piece with the edge's midpoint",
              pieces)
    run.check(with_value("headlabel") == [("m", "b")] and with_value("taillabel") == [("a", "c0")],
              "head and tail labels stay at the real ends, also past a node on the edge", pieces)
    no_head = sorted((u, v) for u, v, attrs in pieces if attrs.get("arrowhead") == "none")
    run.check(no_head == [("a", "c0"), ("c0", "c1"), ("c1", "c2"), ("c2", "m"), ("p", "c0"),
                          ("r", "c1"), ("t", "c2")],
              "only pieces at a real head keep the arrowhead", no_head)


def curved_edges(run):
    harness.require_tool("dot")
    layout = subprocess.run(["dot", "-Tdot"], input="digraph { a -> b; a -> c; b -> c; c -> a }",
                            capture_output=True, text=True, check=True).stdout
    run.write("curved.gv", layout)
    r = run.crossweave("curved.gv", "-o", "curved.planar.gv")
    run.check(r.returncode == 0 and r.stderr.count("drawn as curves") == 1,
              "edges drawn as curves get one warning", r.stderr)
    run.write("straight.gv", dot(CROSS, [("a", "b", 'pos="0,0 3,3 7,7 10,10"'),
                                         ("d", "d", 'pos="10,0 14,4 16,-2 10,0"')]))
    r = run.crossweave("straight.gv", "-o", "straight.planar.gv")
    run.check(r.returncode == 0 and "curves" not in r.stderr,
              "straight drawn edges and loops (curves whatever the layout) get none", r.stderr)


def pictures(run):
    run.write("dg.gv", dot(CROSS, [("a", "b", "label=ab"), ("c", "d", ""), ("d", "d", ""),
                                   ("b", "a", "")], directed=True))
    r = run.crossweave("dg.gv", "-o", "dg.planar.gv", "--svg", "dg.svg", "--png", "dg.png",
                       "--labels")
    if not run.check(r.returncode == 0, "a directed drawing is drawn", r.stderr):
        return
    svg = open(run.path("dg.svg")).read()
    import xml.etree.ElementTree as ElementTree
    root = ElementTree.fromstring(svg)
    ns = "{http://www.w3.org/2000/svg}"
    groups = {g.get("class"): g for g in root.iter(ns + "g")}
    titles = sorted(t.text for t in groups["nodes"].iter(ns + "title"))
    run.check(titles == ["a", "b", "c", "d"], "node dots carry their ids as titles", titles)
    # Four pieces end at a real head (c0->b, c0->a, c0->d, and the loop has none): three arrows.
    arrows = list(groups.get("arrowheads", []))
    run.check(len(arrows) == 3, "one arrowhead per directed edge but the loop", len(arrows))
    loops = [c for c in groups["edges"].iter(ns + "circle")]
    run.check(len(loops) == 1, "the self-loop is drawn", len(loops))
    nodes = [float(c.get("r")) for c in groups["nodes"].iter(ns + "circle")]
    marks = [float(c.get("r")) for c in groups["crossings"].iter(ns + "circle")]
    order = [g.get("class") for g in root.iter(ns + "g")]
    run.check(marks and min(nodes) > max(marks) and order.index("nodes") > order.index("crossings"),
              "node dots are larger than crossing marks and drawn over them", (nodes, marks, order))
    texts = sorted(t.text for t in root.iter(ns + "text"))
    run.check(texts == ["a", "ab", "b", "c", "d"], "--labels shows node and edge labels", texts)


def no_blank_line(run):
    # A stop while the input is still being read, standard error a pipe.
    p = subprocess.Popen([run.program, "--plugins", run.args.plugins, "--format", "dot", "-",
                          "-o", run.path("never.gv")], stdin=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    p.send_signal(signal.SIGINT)
    time.sleep(0.2)
    p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=30)
    run.check(err.startswith("crossweave: ") and "\n\n" not in err and "cancelled" in err,
              "standard error that is no terminal starts without a blank line, and a second "
              "Ctrl-C says it cancelled", repr(err))


def test_escaped_messages(run):
    escaped_messages(run)
    run.finish()


def test_position_hint(run):
    position_hint(run)
    run.finish()


def test_count(run):
    count(run)
    run.finish()


def test_mark(run):
    mark(run)
    run.finish()


def test_scale(run):
    scale(run)
    run.finish()


def test_labels_once(run):
    labels_once(run)
    run.finish()


def test_curved_edges(run):
    curved_edges(run)
    run.finish()


def test_pictures(run):
    pictures(run)
    run.finish()


def test_no_blank_line(run):
    no_blank_line(run)
    run.finish()
