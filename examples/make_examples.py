#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the example drawings of this folder: K3,3 drawn in two rows (9 crossings) and a random
geometric graph of 300 nodes, each as GraphML, GEXF, node-link JSON (through NetworkX), DOT and
GML.

Run with the system Python, which has NetworkX: /usr/bin/python3 examples/make_examples.py
"""
import json
import os
import random

import networkx as nx
from networkx.readwrite import json_graph

HERE = os.path.dirname(os.path.abspath(__file__))


def k33():
    """K3,3 with its parts in two rows, placed unevenly so that no three edges meet at a point."""
    g = nx.Graph(name="k33")
    top = {"a1": (0.0, 120.0), "a2": (100.0, 120.0), "a3": (200.0, 120.0)}
    bottom = {"b1": (30.0, 0.0), "b2": (110.0, 0.0), "b3": (190.0, 0.0)}
    for part, nodes in ((0, top), (1, bottom)):
        for name, (x, y) in nodes.items():
            g.add_node(name, label=name.upper(), part=part, x=x, y=y)
    for i, a in enumerate(top):
        for j, b in enumerate(bottom):
            g.add_edge(a, b, id="e%d%d" % (i + 1, j + 1), weight=round(1 + 0.25 * (i + j), 2))
    return g


def geometric():
    """A random geometric graph: 300 points in a 1000 x 1000 square, joined when closer than 80."""
    points = nx.random_geometric_graph(300, 0.08, seed=20240601)
    g = nx.Graph(name="geometric")
    rng = random.Random(7)
    for n, data in points.nodes(data=True):
        x, y = data["pos"]
        g.add_node("n%d" % n, x=round(1000 * x, 2), y=round(1000 * y, 2),
                   group=rng.choice(["red", "green", "blue"]))
    for k, (u, v) in enumerate(points.edges()):
        g.add_edge("n%d" % u, "n%d" % v, id="e%d" % k, kind=rng.choice(["road", "rail"]))
    return g


def write_graphml(g, path):
    """Edge ids as GraphML edge ids (NetworkX writes a multigraph's edge keys there)."""
    h = nx.MultiGraph(name=g.graph["name"])
    h.add_nodes_from(g.nodes(data=True))
    for u, v, data in g.edges(data=True):
        data = dict(data)
        h.add_edge(u, v, key=data.pop("id"), **data)
    nx.write_graphml(h, path)


def write_gexf(g, path):
    h = g.copy()
    for n, data in h.nodes(data=True):
        data["viz"] = {"position": {"x": data.pop("x"), "y": data.pop("y"), "z": 0.0}}
    nx.write_gexf(h, path)


def write_json(g, path):
    data = json_graph.node_link_data(g)
    with open(path, "w") as out:
        json.dump(data, out, indent=1)
        out.write("\n")


def dot_value(value):
    if isinstance(value, (int, float)):
        return str(value)
    return '"%s"' % str(value).replace('"', '\\"')


def write_dot(g, path):
    """Graphviz's own dialect: positions in points as pos="x,y!", so that neato -n keeps them."""
    lines = ["graph %s {" % g.graph["name"], "  node [shape=circle, width=0.3, fixedsize=true];"]
    for n, data in g.nodes(data=True):
        attrs = ['pos="%s,%s!"' % (data["x"], data["y"])]
        attrs += ["%s=%s" % (k, dot_value(v)) for k, v in data.items() if k not in ("x", "y")]
        lines.append("  %s [%s];" % (n, ", ".join(attrs)))
    for u, v, data in g.edges(data=True):
        attrs = ["%s=%s" % (k, dot_value(val)) for k, val in data.items()]
        lines.append("  %s -- %s [%s];" % (u, v, ", ".join(attrs)))
    lines.append("}")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def gml_value(value):
    if isinstance(value, (int, float)):
        return repr(value)
    return '"%s"' % str(value).replace("&", "&amp;").replace('"', "&quot;")


def write_gml(g, path):
    """GML as NetworkX and igraph read it: integer ids in node order, the node's name as
    `name`, positions in `graphics`, the edge's id as `id`."""
    index = {n: i for i, n in enumerate(g.nodes)}
    lines = ["graph [", '  name "%s"' % g.graph["name"], "  directed 0"]
    for n, data in g.nodes(data=True):
        values = ["id %d" % index[n]]
        values += ["%s %s" % (k, gml_value(v)) for k, v in data.items() if k not in ("x", "y")]
        values += ['name "%s"' % n, "graphics [ x %r y %r ]" % (data["x"], data["y"])]
        lines.append("  node [ %s ]" % " ".join(values))
    for u, v, data in g.edges(data=True):
        values = ["source %d" % index[u], "target %d" % index[v]]
        values += ["%s %s" % (k, gml_value(val)) for k, val in data.items()]
        lines.append("  edge [ %s ]" % " ".join(values))
    lines.append("]")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    for name, g in (("k33", k33()), ("geometric", geometric())):
        base = os.path.join(HERE, name)
        write_graphml(g, base + ".graphml")
        write_gexf(g, base + ".gexf")
        write_json(g, base + ".json")
        write_dot(g, base + ".gv")
        write_gml(g, base + ".gml")
        print("%s: %d nodes, %d edges" % (name, g.number_of_nodes(), g.number_of_edges()))


if __name__ == "__main__":
    main()
