# SPDX-License-Identifier: MIT
"""Bad input of one format: each case ends with exit status 1 and one message naming the file
(and the line where the reader tells it), and neither creates nor changes any output."""
import os
import re

import pytest

import harness


def graphml(nodes, edges, tail="</graph></graphml>\n"):
    lines = ['<?xml version="1.0"?>', '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">',
             '<key id="x" for="node" attr.name="x" attr.type="double"/>',
             '<key id="y" for="node" attr.name="y" attr.type="double"/>',
             '<graph edgedefault="undirected">']
    for node_id, x, y in nodes:
        data = "" if x is None else '<data key="x">%s</data><data key="y">%s</data>' % (x, y)
        lines.append('<node id="%s">%s</node>' % (node_id, data))
    for s, t in edges:
        lines.append('<edge source="%s" target="%s"/>' % (s, t))
    return "\n".join(lines) + "\n" + tail


def gexf(nodes, edges, tail="</edges></graph></gexf>\n"):
    lines = ['<?xml version="1.0"?>',
             '<gexf xmlns="http://gexf.net/1.3" xmlns:viz="http://gexf.net/1.3/viz" version="1.3">',
             '<graph defaultedgetype="undirected">', "<nodes>"]
    for node_id, x, y in nodes:
        viz = "" if x is None else '<viz:position x="%s" y="%s"/>' % (x, y)
        lines.append('<node id="%s">%s</node>' % (node_id, viz))
    lines.append("</nodes>")
    lines.append("<edges>")
    for i, (s, t) in enumerate(edges):
        lines.append('<edge id="%d" source="%s" target="%s"/>' % (i, s, t))
    return "\n".join(lines) + "\n" + tail


def dot(nodes, edges, tail="}\n"):
    lines = ["graph g {"]
    for node_id, x, y in nodes:
        lines.append('  %s%s;' % (node_id, "" if x is None else ' [pos="%s,%s"]' % (x, y)))
    for s, t in edges:
        lines.append("  %s -- %s;" % (s, t))
    return "\n".join(lines) + "\n" + tail


def json_text(nodes, edges, tail="]}\n"):
    items = []
    for node_id, x, y in nodes:
        pos = "" if x is None else ', "x": %s, "y": %s' % (x, y)
        items.append('  {"id": "%s"%s}' % (node_id, pos))
    links = ['  {"source": "%s", "target": "%s"}' % e for e in edges]
    return ('{"directed": false, "multigraph": false, "graph": {},\n "nodes": [\n' +
            ",\n".join(items) + '\n ],\n "links": [\n' + ",\n".join(links) + "\n" + tail)


def gml(nodes, edges, tail="]\n"):
    lines = ["graph ["]
    for node_id, x, y in nodes:
        graphics = "" if x is None else " graphics [ x %s y %s ]" % (x, y)
        lines.append('  node [ id "%s"%s ]' % (node_id, graphics))
    for s, t in edges:
        lines.append('  edge [ source "%s" target "%s" ]' % (s, t))
    return "\n".join(lines) + "\n" + tail


WRITERS = {"graphml": graphml, "gexf": gexf, "dot": dot, "json": json_text, "gml": gml}
GOOD_NODES = [("a", 0, 0), ("b", 10, 10), ("c", 0, 10), ("d", 10, 0)]
GOOD_EDGES = [("a", "b"), ("c", "d")]


def cases(fmt):
    """(name, text, whether the reader gives a line, words the message must hold[, options])."""
    w = WRITERS[fmt]
    nodes, edges = GOOD_NODES, GOOD_EDGES
    with_b = lambda x, y: [n if n[0] != "b" else ("b", x, y) for n in nodes]
    truncated = {"graphml": "<graph", "gexf": "<edges", "dot": "  a -- ", "json": "[",
                 "gml": "  edge [ source "}[fmt]
    result = [
        ("Malformed", w(nodes, edges, tail=truncated), True, []),
        ("MissingPosition", w(with_b(None, None), edges), True, ["'b'", "position"]),
        ("NonNumericPosition", w(with_b('"abc"' if fmt == "json" else "abc", 1), edges), True, []),
        # Only the compatible mode computes in floats; the others take any double.
        ("BeyondSinglePrecision", w(with_b("1e39", 1), edges), True, ["'b'", "single-precision"],
         ["--compatible"]),
    ]
    if fmt != "json":  # NaN and infinity are no JSON numbers: the malformed case covers them
        result += [("NaNPosition", w(with_b("nan", 1), edges), True, []),
                   ("InfinitePosition", w(with_b(1, "inf"), edges), True, [])]
    else:
        result += [("NaNPosition", w(with_b("NaN", 1), edges), True, []),
                   ("InfinitePosition", w(with_b(1, "1e999"), edges), True, [])]
    if fmt != "dot":  # in DOT an edge makes the nodes it names, and a node may be restated
        result += [("EdgeToUnknownNode", w(nodes, edges + [("a", "zz")]), True, ["zz"]),
                   ("DuplicateId", w(nodes + [("dup", 1, 1), ("dup", 2, 2)], edges), True,
                    ["dup"])]
    else:
        result += [("EdgeToNodeWithoutPosition", w(nodes, edges + [("a", "zz")]), True,
                    ["'zz'", "position"])]
    return result


@pytest.mark.parametrize("fmt", harness.format_names())
def test_bad_input(run, fmt):
    ext = run.example_extension(fmt)
    for name, text, has_line, words, *options in cases(fmt):
        options = options[0] if options else []
        folder = run.path(name)
        os.mkdir(folder)
        source = os.path.join(folder, "in." + ext)
        with open(source, "w") as f:
            f.write(text)
        # Once with the default output name, once over files that exist.
        first = run.crossweave(source, *options)
        message = first.stderr.strip()
        run.check(first.returncode == 1, "%s: exit status 1" % name, (first.returncode, message))
        run.check(len(message.splitlines()) == 1, "%s: one message" % name, message)
        pattern = re.escape(source) + (r":\d+(:\d+)?: \S" if has_line else r": \S")
        run.check(re.match(pattern, message) is not None,
                  "%s: the message names the file%s" % (name, " and line" if has_line else ""),
                  message)
        for word in words:
            run.check(word in message, "%s: the message says %s" % (name, word), message)
        run.check(os.listdir(folder) == ["in." + ext], "%s: nothing is written" % name,
                  os.listdir(folder))

        out, svg = os.path.join(folder, "out." + ext), os.path.join(folder, "out.svg")
        for path in (out, svg):
            with open(path, "w") as f:
                f.write("keep")
        second = run.crossweave(source, *options, "-o", out, "--svg", svg, "--png",
                                os.path.join(folder, "out.png"))
        run.check(second.returncode == 1, "%s: exit status 1 with outputs" % name)
        unchanged = all(open(p).read() == "keep" for p in (out, svg))
        run.check(unchanged and sorted(os.listdir(folder)) == sorted(["in." + ext, "out." + ext,
                                                                      "out.svg"]),
                  "%s: existing outputs stay as they were" % name, os.listdir(folder))

    # Files that cannot be read at all.
    unreadable = [("MissingFile", run.path("missing." + ext), "No such file"),
                  ("Folder", run.path("folder." + ext), "folder"),
                  ("PathThroughAFile", run.path("plain.txt") + "/g." + ext, "Not a directory")]
    os.mkdir(run.path("folder." + ext))
    run.write("plain.txt", "text")
    for name, path, reason in unreadable:
        before = run.entries()
        r = run.crossweave(path)
        run.check(r.returncode == 1 and r.stderr.startswith(path + ": ") and reason in r.stderr,
                  "%s: exit status 1 naming the file and why" % name, (r.returncode, r.stderr))
        run.check(run.entries() == before, "%s: nothing is written" % name)
    run.finish()
