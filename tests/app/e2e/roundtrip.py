# SPDX-License-Identifier: MIT
"""Planarizes the K3,3 example of one format and checks the result read back: ids and attributes
kept, one crossing node per crossing point, marked and placed on its edges, chains that carry
their edge's attributes and lead from its source to its target, origin ids, and no crossing
left."""
import collections
import math

import pytest

import harness


@pytest.mark.parametrize("fmt", harness.format_names())
def test_round_trip(run, fmt):
    if fmt != "dot":
        harness.require_networkx()
    ext = run.example_extension(fmt)
    source = run.example("k33." + ext)
    result = run.crossweave(source, "-o", "out." + ext, "--origin", "from")
    if not run.check(result.returncode == 0, "the run succeeds", result.stderr):
        run.finish()
    # K3,3's nine crossing pairs meet in seven points: three edges pass through one of them.
    run.check(harness.summary(result.stderr) == (6, 9, 7, 13, 24), "the summary line counts",
              result.stderr)

    before = harness.load(source, fmt)
    after = harness.load(run.path("out." + ext), fmt)
    run.check(after.directed == before.directed, "directedness is kept")

    # Original nodes: same ids, attributes and positions, plus their own id as origin.
    for node_id, attrs in before.nodes.items():
        kept = after.nodes.get(node_id)
        if not run.check(kept is not None, "node %s is kept" % node_id):
            continue
        run.check(kept.get("from") == node_id, "node %s names itself as origin" % node_id, kept)
        run.check({k: v for k, v in kept.items() if k not in ("from", "crossing")} == attrs,
                  "node %s keeps its attributes" % node_id, (attrs, kept))
        run.check(kept.get("crossing", "false") == "false", "node %s is no crossing" % node_id)
        run.check(after.positions[node_id] == before.positions[node_id],
                  "node %s keeps its position" % node_id)

    texts_before = harness.position_texts(source, fmt)
    texts_after = harness.position_texts(run.path("out." + ext), fmt)
    run.check(all(texts_after.get(n) == t for n, t in texts_before.items()),
              "original nodes keep the exact text of their positions", (texts_before, texts_after))

    crossings = [n for n in after.nodes if n not in before.nodes]
    run.check(len(crossings) == 7, "seven crossing nodes are added", crossings)
    for c in crossings:
        run.check(after.nodes[c].get("crossing") == "true", "crossing node %s is marked" % c,
                  after.nodes[c])
        run.check("from" not in after.nodes[c], "crossing node %s has no origin" % c)

    # Edges: each carries the attributes of the input edge it comes from.
    inputs = {harness.edge_id(attrs): (u, v, attrs) for u, v, attrs in before.edges}
    run.check(len(inputs) == 9, "the input edges have ids", inputs.keys())
    pieces = collections.defaultdict(list)
    ids = []
    for u, v, attrs in after.edges:
        origin = attrs.get("from")
        if not run.check(origin in inputs, "edge %s-%s names an input edge" % (u, v), attrs):
            continue
        pieces[origin].append((u, v))
        ids.append(harness.edge_id(attrs))
        wanted = {k: val for k, val in inputs[origin][2].items() if k not in ("id", "key")}
        run.check({k: val for k, val in attrs.items() if k not in ("id", "key", "from")} == wanted,
                  "chain edge %s-%s carries the attributes of %s" % (u, v, origin), attrs)
    run.check(len(after.edges) == 24, "24 edges come out", len(after.edges))
    run.check(len(set(ids)) == len(ids) and None not in ids, "edge ids stay unique", ids)

    # Each chain is a path from its edge's ends through crossing nodes, each of which lies on it.
    for origin, (u, v, _) in inputs.items():
        chain = pieces[origin]
        degree = collections.Counter(n for piece in chain for n in piece)
        ends = sorted(n for n, k in degree.items() if k == 1)
        inner = [n for n, k in degree.items() if k == 2]
        run.check(ends == sorted([u, v]) and len(inner) == len(chain) - 1
                  and all(n in crossings for n in inner),
                  "the chain of %s leads from %s to %s through crossings" % (origin, u, v), chain)
        (x1, y1), (x2, y2) = before.positions[u], before.positions[v]
        length = math.hypot(x2 - x1, y2 - y1)
        for n in inner:
            x, y = after.positions[n]
            off = abs((x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)) / length
            run.check(off < 1e-3, "crossing %s lies on edge %s" % (n, origin), off)
    for c in crossings:
        through = sum(any(c in piece for piece in chain) for chain in pieces.values())
        run.check(through >= 2 and sum(c in piece for chain in pieces.values() for piece in chain)
                  == 2 * through, "crossing node %s joins two chains or more" % c, through)
    run.check(sorted(sum(any(c in piece for piece in chain) for chain in pieces.values())
                     for c in crossings) == [2, 2, 2, 2, 2, 2, 3],
              "one crossing point has three edges through it")

    run.check(harness.crossing_pairs(after) == [], "no two edges cross any more")
    run.check(len(harness.crossing_pairs(before)) == 9, "the input had nine crossings")
    run.finish()
