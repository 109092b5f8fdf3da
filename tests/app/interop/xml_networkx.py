# SPDX-License-Identifier: MIT
# NetworkX against our GraphML and GEXF: we read the files it writes, and it reads the files we
# write, also after a crossing was added.
import os

import pytest

from conftest import converter


@pytest.mark.parametrize("fmt", ["graphml", "gexf"])
def test_networkx_and_our_xml(fmt, nx, convert, workdir, check):
    run = converter(convert, fmt)

    # Two diagonals of the unit square cross at its middle; a, b, c, d at whole-number corners so
    # NetworkX types the coordinates as integers, which the crossing at 0.5 is not.
    corners = {"a": (0, 0), "b": (1, 0), "c": (1, 1), "d": (0, 1)}
    graph = nx.Graph(name="square")
    for name, (x, y) in corners.items():
        if fmt == "graphml":
            graph.add_node(name, x=x, y=y, label=name.upper(), rank=ord(name) - 96)
        else:
            graph.add_node(name, label=name.upper(), rank=ord(name) - 96,
                           viz={"position": {"x": float(x), "y": float(y), "z": 0.0}})
    graph.add_edge("a", "c", weight=1.5, style="bold")
    graph.add_edge("b", "d", weight=2.0, style="thin")
    graph.add_edge("a", "b", weight=3.0, style="thin")

    source = os.path.join(workdir, "networkx." + fmt)
    target = os.path.join(workdir, "planar." + fmt)
    if fmt == "graphml":
        nx.write_graphml(graph, source)
    else:
        nx.write_gexf(graph, source)
    edges = list(graph.edges())
    summary = run(source, target, edges.index(("a", "c")), edges.index(("b", "d")), 0.5, 0.5)
    check(summary == "nodes 4 edges 3 positioned 4", f"our reader saw {summary!r}")

    planar = nx.read_graphml(target) if fmt == "graphml" else nx.read_gexf(target)

    def position(node):
        data = planar.nodes[node]
        if fmt == "graphml":
            return (data["x"], data["y"])
        viz = data["viz"]["position"]
        return (viz["x"], viz["y"])

    crossings = [n for n, data in planar.nodes(data=True) if data.get("crossing") is True]
    check(len(crossings) == 1, f"crossing nodes: {crossings}")
    if len(crossings) == 1:
        middle = crossings[0]
        check(position(middle) == (0.5, 0.5), f"crossing at {position(middle)}")
        for name, corner in corners.items():
            check(position(name) == corner, f"{name} at {position(name)}, not {corner}")
            check(planar.nodes[name]["label"] == name.upper(), f"{name} lost its label")
            check(planar.nodes[name]["rank"] == ord(name) - 96, f"{name} lost its rank")
        expected = {("a", middle): 1.5, (middle, "c"): 1.5, ("b", middle): 2.0, (middle, "d"): 2.0,
                    ("a", "b"): 3.0}
        for (u, v), weight in expected.items():
            check(planar.has_edge(u, v), f"no edge {u}-{v}")
            if planar.has_edge(u, v):
                check(planar.edges[u, v]["weight"] == weight, f"{u}-{v} weighs {planar.edges[u, v]}")
        check(planar.number_of_edges() == 5, f"{planar.number_of_edges()} edges")
        check(planar.edges["a", middle]["style"] == "bold", "a chain lost its edge's attribute")

    check.finish(fmt)
