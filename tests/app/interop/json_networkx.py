# SPDX-License-Identifier: MIT
# NetworkX against our node-link JSON: files NetworkX writes come back from our reader and writer
# as the same graph, and NetworkX reads what we write, also after a crossing was added.
import glob
import json
import os

from conftest import converter

SAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "data", "json", "valid")


def test_networkx_and_our_json(nx, convert, workdir, check):
    samples = SAMPLES
    run = converter(convert, "json")

    def load(path):
        with open(path) as f:
            data = json.load(f)
        key = "edges" if "edges" in data and "links" not in data else "links"
        try:  # NetworkX 3.4 renamed the argument and made "edges" the default list name
            return nx.node_link_graph(data, edges=key)
        except TypeError:
            return nx.node_link_graph(data, link=key)

    def canon(value):
        """A text that tells 1 from 1.0 and from True, which == does not."""
        return json.dumps(value, sort_keys=True)

    def same_graph(a, b, what):
        check(a.is_directed() == b.is_directed(), f"{what}: directedness")
        check(a.is_multigraph() == b.is_multigraph(), f"{what}: multigraph")
        check(canon(a.graph) == canon(b.graph), f"{what}: graph data {a.graph} vs {b.graph}")
        nodes_a = sorted(canon([repr(n), d]) for n, d in a.nodes(data=True))
        nodes_b = sorted(canon([repr(n), d]) for n, d in b.nodes(data=True))
        check(nodes_a == nodes_b, f"{what}: nodes {nodes_a} vs {nodes_b}")
        if a.is_multigraph():
            edges = lambda g: sorted(canon([repr(u), repr(v), k, d]) for u, v, k, d in
                                     g.edges(keys=True, data=True))
        else:
            edges = lambda g: sorted(canon([repr(u), repr(v), d]) for u, v, d in g.edges(data=True))
        check(edges(a) == edges(b), f"{what}: edges {edges(a)} vs {edges(b)}")

    def write(graph, name, key="links"):
        path = os.path.join(workdir, name)
        try:
            data = nx.node_link_data(graph, edges=key)
        except TypeError:
            data = nx.node_link_data(graph, link=key)
        with open(path, "w") as f:
            json.dump(data, f)
        return path

    # Graphs NetworkX writes: every JSON type as attribute values, ids of several types.
    typed = nx.Graph(name="typed", scale=2)
    typed.add_node(0, x=0, y=0.5, label="zero", ok=True, tags=["a", 1], meta={"k": None})
    typed.add_node(1, x=10.25, y=-3, label="one", ok=False, tags=[], meta=None)
    typed.add_node(2, label="unplaced")
    typed.add_edge(0, 1, weight=1.5, kind="road")
    typed.add_edge(1, 2, weight=2, kind=None)

    routes = nx.MultiDiGraph(title="routes")
    routes.add_edge("Aachen", "Bonn", key=0, km=91)
    routes.add_edge("Aachen", "Bonn", key=1, km=95.5)
    routes.add_edge("Bonn", "Celle", key="ferry", km=330)

    grid = nx.grid_2d_graph(2, 2)  # tuple nodes, written as lists
    for (i, j) in grid.nodes:
        grid.nodes[i, j]["x"], grid.nodes[i, j]["y"] = i, j

    mixed = nx.DiGraph()
    mixed.add_edge(1, "1")
    mixed.add_edge("1", 2.5)

    for graph, name, key in [(typed, "typed.json", "links"), (routes, "routes.json", "links"),
                             (grid, "grid.json", "links"), (mixed, "mixed.json", "links"),
                             (routes, "routes-edges.json", "edges")]:
        source = write(graph, name, key)
        target = os.path.join(workdir, "again-" + name)
        run(source, target)
        same_graph(graph, load(target), name)

    # Our samples: NetworkX reads what we write from them as it reads the samples themselves.
    for sample in sorted(glob.glob(os.path.join(samples, "*.json"))):
        target = os.path.join(workdir, "sample-" + os.path.basename(sample))
        run(sample, target)
        same_graph(load(sample), load(target), os.path.basename(sample))

    # A crossing, added as the program adds it: the diagonals of a square with integer corners.
    square = nx.Graph(name="square")
    for name, (x, y) in {"a": (0, 0), "b": (1, 0), "c": (1, 1), "d": (0, 1)}.items():
        square.add_node(name, x=x, y=y, label=name.upper())
    square.add_edge("a", "c", weight=1.5, style="bold")
    square.add_edge("b", "d", weight=2.0, style="thin")
    square.add_edge("a", "b", weight=3, style="thin")
    source = write(square, "square.json")
    target = os.path.join(workdir, "planar-square.json")
    edges = list(square.edges())
    summary = run(source, target, edges.index(("a", "c")), edges.index(("b", "d")), 0.5, 0.5)
    check(summary == "nodes 4 edges 3 positioned 4", f"our reader saw {summary!r}")
    planar = load(target)
    crossings = [n for n, d in planar.nodes(data=True) if d.get("crossing") is True]
    check(len(crossings) == 1, f"crossing nodes: {crossings}")
    if len(crossings) == 1:
        middle = crossings[0]
        check((planar.nodes[middle]["x"], planar.nodes[middle]["y"]) == (0.5, 0.5), "crossing place")
        for name in "abcd":
            data = planar.nodes[name]
            before = square.nodes[name]
            check(canon([data["x"], data["y"]]) == canon([before["x"], before["y"]]),
                  f"{name} moved or changed type: {data}")
            check(data["label"] == name.upper() and data["origin"] == name, f"{name}: {data}")
        for (u, v), (weight, style) in {("a", middle): (1.5, "bold"), (middle, "c"): (1.5, "bold"),
                                        ("b", middle): (2.0, "thin"), (middle, "d"): (2.0, "thin"),
                                        ("a", "b"): (3, "thin")}.items():
            check(planar.has_edge(u, v), f"no edge {u}-{v}")
            if planar.has_edge(u, v):
                data = planar.edges[u, v]
                check(canon([data["weight"], data["style"]]) == canon([weight, style]),
                      f"{u}-{v}: {data}")
        check(planar.number_of_edges() == 5, f"{planar.number_of_edges()} edges")
        check(not planar.has_edge("a", "c") and not planar.has_edge("b", "d"), "replaced edges stay")

    check.finish("json")
