# SPDX-License-Identifier: MIT
# The NetworkX level: every graph class with every source of positions, attributes, keys and
# directions carried, the input untouched, new node ids, origins, and the errors.
import copy
import pickle

import networkx as nx
import pytest

import crossweave
from conftest import EXACT, needs_exact

GRAPH_CLASSES = [nx.Graph, nx.DiGraph, nx.MultiGraph, nx.MultiDiGraph]
PLACES = {"a": (0, 0), "b": (10, 10), "c": (0, 10), "d": (10, 0), "e": (20, 0), "f": (30, 5)}


def _drawing(cls, source):
    """Edges a->b and d->c crossing at (5, 5), e->f crossing nothing, positions from `source`;
    multigraphs get a second, parallel a->b edge with its own key."""
    G = cls(name="square")
    for n, (x, y) in PLACES.items():
        if source == "pos_attribute":
            G.add_node(n, pos=(x, y), label=n.upper())
        elif source == "xy_attributes":
            G.add_node(n, x=x, y=y, label=n.upper())
        else:
            G.add_node(n, label=n.upper())
    G.add_edge("a", "b", weight=1.5, tags=["long"])
    G.add_edge("e", "f", weight=2)
    G.add_edge("d", "c", weight=3)
    if G.is_multigraph():
        G.add_edge("a", "b", key="twin", weight=4)
    pos = dict(PLACES) if source == "pos_argument" else None
    return G, pos


def _snapshot(G):
    return (type(G), copy.deepcopy(G.graph), list(G.nodes(data=True)),
            list(G.edges(data=True, **({"keys": True} if G.is_multigraph() else {}))))


def _chain(H, start, end, directed):
    """The nodes of the path from `start` to `end` through crossing nodes only."""
    path, at, before = [start], start, None
    while at != end:
        step = [n for n in (H.successors(at) if directed else H.neighbors(at))
                if n != before and (n == end or H.nodes[n].get("crossing"))
                and n not in path]
        assert step, f"chain from {start} broken at {at}"
        before, at = at, step[0]
        path.append(at)
    return path


@pytest.mark.parametrize("source", ["pos_argument", "pos_attribute", "xy_attributes"])
@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_every_graph_class_with_every_source_of_positions(cls, source):
    G, pos = _drawing(cls, source)
    before = _snapshot(G)
    H = crossweave.planarize(G, pos, exact=EXACT)
    assert _snapshot(G) == before, "the input graph is untouched"
    assert type(H) is cls and H.graph["name"] == "square"

    crossings = [n for n, d in H.nodes(data=True) if d.get("crossing")]
    parallel = 2 if G.is_multigraph() else 1
    # The exact mode gives the twin edges' crossing point one node, the default mode one per pair.
    assert len(crossings) == (1 if EXACT else parallel)
    assert all(isinstance(c, crossweave.Crossing) for c in crossings)
    # Every node has its position where G's nodes had theirs, in 'pos' when they were passed.
    def place(n):
        d = H.nodes[n]
        return (d["x"], d["y"]) if source == "xy_attributes" else tuple(d["pos"])

    for n in PLACES:
        assert H.nodes[n]["label"] == n.upper() and "crossing" not in H.nodes[n]
        assert place(n) == PLACES[n]
    for c in crossings:
        assert place(c) == (5.0, 5.0)
    assert "pos" not in H.graph, "the graph attribute only on request"

    # Each crossed edge is a chain through its crossings: a->b (and its twin) through one, d->c
    # through all.
    assert H.number_of_edges() == 1 + 2 * parallel + (len(crossings) + 1)
    assert H.has_edge("e", "f") and not H.has_edge("d", "c")
    path = _chain(H, "d", "c", H.is_directed())
    assert len(path) == 2 + len(crossings)
    for u, v in zip(path, path[1:]):
        data = H.get_edge_data(u, v)
        assert (min(d["weight"] for d in data.values()) if G.is_multigraph()
                else data["weight"]) == 3
    pieces = [d for u, v, d in H.edges(data=True) if d["weight"] == 1.5]
    assert len(pieces) == 2 and pieces[0] is not pieces[1]
    pieces[0]["weight"] = 0
    assert pieces[1]["weight"] == 1.5, "each piece has its own copy of the attributes"
    if G.is_multigraph():
        assert {k for _, _, k, d in H.edges(keys=True, data=True) if d["weight"] == 4} == {"twin"}
    # The attached positions fit networkx's drawing.
    nx.draw_networkx_nodes(H, {n: place(n) for n in H})


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_origin_names_the_original_node_and_edge(cls):
    G, pos = _drawing(cls, "pos_argument")
    H = crossweave.planarize(G, pos, exact=EXACT, origin="from")
    for n in PLACES:
        assert H.nodes[n]["from"] == n
    assert all("from" not in d for n, d in H.nodes(data=True) if d.get("crossing"))
    multi = G.is_multigraph()
    origins = {d["weight"]: d["from"] for *_, d in H.edges(data=True)}
    # An undirected edge is named the way G.edges() reports it.
    named = {d["weight"]: e[:-1] for e in G.edges(data=True, **({"keys": True} if multi else {}))
             for d in [e[-1]]}
    assert origins == named
    assert set(origins[3][:2]) == {"c", "d"} and len(origins[3]) == (3 if multi else 2)
    if multi:
        assert origins[4] == ("a", "b", "twin")
    if not H.is_directed():
        return
    # Chains run in the edge's direction: from the replaced edge's source to its target.
    for u, v, d in H.edges(data=True):
        if u in PLACES and v not in PLACES:
            assert u == d["from"][0]
        if v in PLACES and u not in PLACES:
            assert v == d["from"][1]


def test_crossing_ids_never_clash_and_go_on_when_planarized_again():
    G, pos = _drawing(nx.Graph, "pos_attribute")
    G.add_node((0,), pos=(40, 40))  # a tuple node that looks like a Crossing's tuple
    H = crossweave.planarize(G, exact=EXACT)
    assert crossweave.Crossing(0) in H and H.nodes[(0,)].get("crossing") is None
    assert crossweave.Crossing(0) != (0,) and (0,) != crossweave.Crossing(0)
    # Another edge through the crossing's square: a new crossing, numbered on.
    H.add_node("g", pos=(2, -1))
    H.add_node("h", pos=(2, 20))
    H.add_edge("g", "h")
    K = crossweave.planarize(H, exact=EXACT)
    assert {n for n in K if isinstance(n, crossweave.Crossing)} >= {crossweave.Crossing(i)
                                                                  for i in range(3)}
    assert pickle.loads(pickle.dumps(crossweave.Crossing(2))) == crossweave.Crossing(2)


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_an_empty_graph_gives_an_empty_graph(cls):
    H = crossweave.planarize(cls(), exact=EXACT, graph_pos="pos")
    assert type(H) is cls and H.number_of_nodes() == 0 and H.graph["pos"] == {}


@needs_exact
def test_the_k12_circular_layout_becomes_planar():
    G = nx.complete_graph(12)
    H = crossweave.planarize(G, nx.circular_layout(G))
    assert nx.check_planarity(H)[0]
    assert H.number_of_nodes() > 12


@pytest.mark.parametrize("make, error, words", [
    pytest.param(lambda G: crossweave.planarize(G, {"a": (0, 0)}), ValueError, "'b' has no position",
                 id="missing_in_pos"),
    pytest.param(lambda G: crossweave.planarize(G), ValueError, "'a' has no position",
                 id="no_attributes"),
    pytest.param(lambda G: crossweave.planarize(G, {**PLACES, "c": ("x", 1)}), ValueError,
                 "'c'.*not a pair of numbers", id="text_position"),
    pytest.param(lambda G: crossweave.planarize(G, {**PLACES, "c": (1,)}), ValueError,
                 "'c'.*not a pair", id="one_number"),
    pytest.param(lambda G: crossweave.planarize(G, {**PLACES, "d": (float("nan"), 1)}),
                 ValueError, "'d'.*not a finite number", id="nan"),
    pytest.param(lambda G: crossweave.planarize(G, {**PLACES, "e": (0, 1e300)}, exact=False),
                 ValueError,
                 "'e'.*single-precision", id="beyond_float"),
    pytest.param(lambda G: crossweave.planarize(G, PLACES, origin="label"), ValueError,
                 "already has an attribute named 'label'", id="origin_taken"),
    pytest.param(lambda G: crossweave.planarize(G, PLACES, origin="crossing"), ValueError,
                 "'crossing'", id="origin_crossing"),
    pytest.param(lambda G: crossweave.planarize(G, PLACES, origin=3), TypeError, "origin",
                 id="origin_not_text"),
    pytest.param(lambda G: crossweave.planarize(G, PLACES, exact="yes"), TypeError, "exact",
                 id="exact_not_bool"),
    pytest.param(lambda G: crossweave.planarize(G, PLACES, progress=5), TypeError, "progress",
                 id="progress_not_callable"),
    pytest.param(lambda G: crossweave.planarize(list(G.edges), PLACES), TypeError,
                 "networkx graph", id="not_a_graph"),
])
def test_errors_are_clear_and_leave_the_graph_as_it_was(make, error, words):
    G, _ = _drawing(nx.Graph, "no_positions")
    before = _snapshot(G)
    with pytest.raises(error, match=words):
        make(G)
    assert _snapshot(G) == before
