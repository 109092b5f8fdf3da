# SPDX-License-Identifier: MIT
# The igraph level: vertices and edges in g's order with their attributes, crossings marked,
# positions attached, origins, g untouched, and the errors.
import pytest

import crossweave
from conftest import EXACT

igraph = pytest.importorskip("igraph")

PLACES = [(0, 0), (10, 10), (0, 10), (10, 0), (20, 0), (30, 5)]


def _drawing(directed, with_xy):
    g = igraph.Graph(n=6, edges=[(0, 1), (4, 5), (3, 2)], directed=directed)
    g["name"] = "square"
    g.vs["name"] = list("abcdef")
    if with_xy:
        g.vs["x"] = [p[0] for p in PLACES]
        g.vs["y"] = [p[1] for p in PLACES]
    g.es["weight"] = [1.5, 2, 3]
    return g


@pytest.mark.parametrize("directed", [False, True], ids=["undirected", "directed"])
@pytest.mark.parametrize("source", ["layout", "pairs", "xy_attributes"])
def test_vertices_edges_and_attributes_are_carried(directed, source):
    g = _drawing(directed, source == "xy_attributes")
    before = (g.get_edgelist(), g.vs["name"], g.es["weight"])
    layout = {"layout": igraph.Layout(PLACES), "pairs": PLACES, "xy_attributes": None}[source]
    h = crossweave.planarize_igraph(g, layout, exact=EXACT, origin="from")
    assert (g.get_edgelist(), g.vs["name"], g.es["weight"]) == before
    assert h.is_directed() == directed and h["name"] == "square"
    assert h.vcount() == 7 and h.vs["crossing"] == [False] * 6 + [True]
    assert h.vs["name"] == list("abcdef") + [None]
    assert h["layout"].coords == [list(p) for p in PLACES] + [[5.0, 5.0]]
    if source == "xy_attributes":
        assert (h.vs[6]["x"], h.vs[6]["y"]) == (5.0, 5.0)
    # Edges in g's order, each chain from the replaced edge's source to its target (igraph keeps
    # an undirected edge with its smaller end first).
    s, t = g.get_edgelist()[2]
    chains = [(0, 6), (6, 1), (4, 5), (s, 6), (6, t)]
    assert [e if directed else set(e) for e in h.get_edgelist()] == \
        [e if directed else set(e) for e in chains]
    assert h.es["weight"] == [1.5, 1.5, 2, 3, 3]
    assert h.es["from"] == [0, 0, 1, 2, 2]
    assert h.vs["from"] == list(range(6)) + [None]


@pytest.mark.parametrize("layout, error, words", [
    pytest.param(None, ValueError, "'x' and 'y'", id="no_positions"),
    pytest.param(PLACES[:5], ValueError, "5 positions for 6", id="short_layout"),
    pytest.param(PLACES[:5] + [("u", "v")], ValueError, "'f'.*not a pair", id="text"),
    pytest.param(PLACES[:5] + [None], ValueError, "'f' has no position", id="none"),
])
def test_errors_name_the_vertex(layout, error, words):
    with pytest.raises(error, match=words):
        crossweave.planarize_igraph(_drawing(False, False), layout)


def test_only_igraph_graphs_are_taken():
    with pytest.raises(TypeError, match="igraph Graph"):
        crossweave.planarize_igraph([(0, 1)], PLACES)
