# SPDX-License-Identifier: MIT
# What a result holds and keeps: pieces that coincide in every graph class (against the array
# level's count, which keeps every piece), results saved and read back, values copied, the
# arrays' types, positions at the edges of what is taken, and a drawing changed during its run.
import gc
import json
import threading
import warnings

import networkx as nx
import numpy as np
import pytest

import crossweave
from conftest import needs_exact

GRAPH_CLASSES = [nx.Graph, nx.DiGraph, nx.MultiGraph, nx.MultiDiGraph]


def _overlap():
    """a-b and c-d along one line, overlapping between c and b: both have a piece c-b."""
    return [("a", "b"), ("c", "d")], {"a": (0, 0), "b": (2, 0), "c": (1, 0), "d": (3, 0)}


def _path_with_chords():
    """A path 0-1-2-3 on a line with the chords 0-2, 1-3 and 0-3 over it: 10 pieces on 3
    segments."""
    edges = [(0, 1), (1, 2), (2, 3), (0, 2), (1, 3), (0, 3)]
    return edges, {i: (float(i), 0.5 * i) for i in range(4)}


def _multipartite():
    """K(3,3,3) drawn in three columns: many edges pass through the middle column's nodes."""
    G = nx.complete_multipartite_graph(3, 3, 3)
    return list(G.edges()), nx.multipartite_layout(G)


def _opposite():
    """Overlapping edges of opposite directions (a->b, d->c): a DiGraph keeps both c-b pieces
    apart (b->c is another edge than c->b), a Graph has one segment c-b for both."""
    return [("a", "b"), ("d", "c")], {"a": (0, 0), "b": (2, 0), "c": (1, 0), "d": (3, 0)}


def _pieces(edges, pos, directed):
    """The pieces and the pairs of nodes they join, counted at the array level."""
    nodes = sorted({n for e in edges for n in e}, key=str)
    index = {n: i for i, n in enumerate(nodes)}
    out = crossweave.planarize_segments([pos[n] for n in nodes],
                                        [(index[u], index[v]) for u, v in edges])
    pairs = {tuple(e) if directed else frozenset(e) for e in out.edges.tolist()}
    return len(out.edges), len(pairs)


@needs_exact
@pytest.mark.parametrize("make", [_overlap, _path_with_chords, _multipartite, _opposite],
                         ids=["overlap", "path_with_chords", "multipartite", "opposite"])
@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_coinciding_pieces_lose_no_edge(cls, make):
    edges, pos = make()
    G = cls()
    G.add_nodes_from(sorted({n for e in edges for n in e}, key=str))
    for i, (u, v) in enumerate(edges):
        G.add_edge(u, v, number=i, tags=[i])  # in multigraphs every edge gets key 0
    pieces, pairs = _pieces(edges, pos, G.is_directed())
    assert pieces > len(edges), "the drawing splits edges"
    originals = set(G.edges(keys=True) if G.is_multigraph() else G.edges())

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        H = crossweave.planarize(G, pos, origin="from")
    merged = [w for w in caught if issubclass(w.category, crossweave.CoincidingEdgesWarning)]
    if G.is_multigraph():
        # Every piece is an edge, its key its edge's or, where that is taken, a fresh one.
        assert not merged and H.number_of_edges() == pieces
        assert {d["from"] for *_, d in H.edges(data=True)} == originals
        for u, v, k, d in H.edges(keys=True, data=True):
            assert isinstance(k, int) and d["number"] == G.edges[d["from"]]["number"]
        return
    # One edge per pair of nodes, and each lists every original edge that lies on it.
    assert H.number_of_edges() == pairs
    traced = set()
    for u, v, d in H.edges(data=True):
        on = d.get("coinciding", [d["from"]])
        assert on[0] == d["from"] and d["number"] == G.edges[d["from"]]["number"]
        traced.update(on)
    assert traced == originals
    assert bool(merged) == (pairs < pieces)
    if pairs < pieces:
        assert "MultiGraph" in str(merged[0].message)
        with pytest.raises(crossweave.CoincidingEdgesError, match="Multi.*Graph.*to keep each"):
            crossweave.planarize(G, pos, coinciding="error")


@needs_exact
def test_a_fresh_key_never_takes_a_key_in_use_between_the_same_nodes():
    edges, pos = _overlap()
    G = nx.MultiGraph()
    G.add_edge("a", "b", key=1)
    G.add_edge("c", "d", key=1)
    G.add_edge("c", "b", key=0)  # on the overlap too
    H = crossweave.planarize(G, pos, origin="from")
    on_overlap = H.get_edge_data("c", "b")
    assert sorted(on_overlap) == [0, 1, 2]
    assert sorted(d["from"] for d in on_overlap.values()) == \
        sorted([("a", "b", 1), ("b", "c", 0), ("c", "d", 1)])


@needs_exact
@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_a_result_is_saved_and_read_back(cls, tmp_path):
    G = cls(nx.complete_graph(5))
    layout = nx.circular_layout(G)
    # GraphML takes numbers only: positions as x and y.
    H = crossweave.planarize(G, layout, pos_attribute=("x", "y"))
    nx.write_graphml(H, tmp_path / "h.graphml")
    back = nx.read_graphml(tmp_path / "h.graphml")
    assert back.number_of_nodes() == H.number_of_nodes() == 10
    assert back.number_of_edges() == H.number_of_edges()
    assert sorted((d["x"], d["y"]) for _, d in back.nodes(data=True)) == \
        sorted((d["x"], d["y"]) for _, d in H.nodes(data=True))
    # Node-link JSON takes the default: a (x, y) pair per node.
    H = crossweave.planarize(G, layout)
    text = json.dumps(nx.node_link_data(H))
    back = nx.node_link_graph(json.loads(text), directed=H.is_directed(),
                              multigraph=H.is_multigraph())
    assert back.number_of_edges() == H.number_of_edges()
    assert sorted(tuple(d["pos"]) for _, d in back.nodes(data=True)) == \
        sorted(d["pos"] for _, d in H.nodes(data=True))
    nx.draw_networkx_edges(H, nx.get_node_attributes(H, "pos"))


def test_positions_go_where_asked_and_never_over_other_values():
    G = nx.Graph(pos="the user's")
    G.add_node("a", pos="home")
    G.add_edges_from([("a", "b"), ("c", "d")])
    square = {"a": (0, 0), "b": (2, 2), "c": (0, 2), "d": (2, 0)}
    with pytest.raises(ValueError, match="'a' already has an attribute 'pos'"):
        crossweave.planarize(G, square)
    H = crossweave.planarize(G, square, pos_attribute="at", graph_pos="places")
    assert H.nodes["a"]["pos"] == "home" and H.nodes["a"]["at"] == (0.0, 0.0)
    assert H.graph == {"pos": "the user's", "places": nx.get_node_attributes(H, "at")}
    assert H.nodes[crossweave.Crossing(0)] == {"crossing": True, "at": (1.0, 1.0)}
    with pytest.raises(ValueError, match="G.graph already has 'pos'"):
        crossweave.planarize(G, square, pos_attribute=False, graph_pos="pos")
    assert all("pos" not in d for n, d in
               crossweave.planarize(G, square, pos_attribute=False).nodes(data=True) if n != "a")


def test_each_node_and_piece_has_its_own_copy_of_values():
    G = nx.MultiDiGraph(meta={"k": [1]})
    G.add_node("a", tags=["x"])
    G.add_edge("a", "b", tags=["long"], weight=1.5)
    G.add_edge("c", "d")
    H = crossweave.planarize(G, {"a": (0, 0), "b": (2, 2), "c": (0, 2), "d": (2, 0)})
    pieces = [d for *_, d in H.edges(data=True) if "tags" in d]
    assert len(pieces) == 2
    pieces[0]["tags"].append("changed")
    H.nodes["a"]["tags"].append("changed")
    H.graph["meta"]["k"].append(2)
    assert pieces[1]["tags"] == ["long"] and G.edges["a", "b", 0]["tags"] == ["long"]
    assert G.nodes["a"]["tags"] == ["x"] and G.graph["meta"] == {"k": [1]}


def test_arrays_come_as_float64_positions_and_int64_indices():
    out = crossweave.planarize_segments([[0, 0], [2, 2], [0, 2], [2, 0]], [[0, 1], [2, 3]])
    assert out.xy.dtype == np.float64
    assert out.edges.dtype == out.node_origin.dtype == out.edge_origin.dtype == np.int64
    assert (out.edges[:, 0] - out.edges[:, 1]).min() < 0, "differences do not wrap"


def test_a_crossing_equals_no_number_of_any_kind():
    c = crossweave.Crossing(3)
    for other in (3, np.int64(3), np.float64(3.0), np.array([3]), (3,), [3]):
        assert not (other == c) and not (c == other) and other != c
    assert c == crossweave.Crossing(3) and len({c, crossweave.Crossing(3), 3, (3,)}) == 3


def _square_with(value):
    return {"a": (0, 0), "b": (2, 2), "c": (0, 2), "d": value}


@pytest.mark.parametrize("value, exact, words", [
    pytest.param((True, False), None, "'d' has a position that is not a pair of numbers",
                 id="truths"),
    pytest.param(np.array([True, False]), None, "'d'.*not a pair of numbers", id="numpy_truths"),
    pytest.param((10 ** 400, 0), None, "'d' has a position too large", id="int_beyond_floats"),
    pytest.param((2 ** 200, 0), False, "'d' has a position too large for single",
                 id="beyond_float32"),
    pytest.param((3.4028236e38, 0), False, "'d' has a position too large for single",
                 id="rounds_to_infinity_in_float32"),
])
def test_positions_that_are_refused(value, exact, words):
    G = nx.Graph([("a", "b"), ("c", "d")])
    with pytest.raises(ValueError, match=words):
        crossweave.planarize(G, _square_with(value), exact=exact)


@pytest.mark.parametrize("xy", [
    pytest.param([[0, 0], [10 ** 400, 1]], id="int_beyond_floats"),
    pytest.param(np.array([[0, 0], [10 ** 400, 1]], dtype=object), id="object_array"),
])
def test_arrays_with_huge_numbers_raise_value_error(xy):
    with pytest.raises(ValueError, match="node 1 has a position too large"):
        crossweave.planarize_segments(xy, [[0, 1]])


def test_the_single_precision_maximum_as_numpy_prints_it_is_taken():
    printed = float(str(np.finfo(np.float32).max))  # 3.4028235e38, above the float itself
    assert printed > float(np.finfo(np.float32).max)
    for exact in (None, True, False):  # also where the run computes in single precision
        out = crossweave.planarize_segments([[0, 0], [printed, -printed]], [[0, 1]], exact=exact)
        assert out.xy[1].tolist() == [printed, -printed]


def test_a_position_array_without_the_node_says_which():
    G = nx.path_graph(3)
    with pytest.raises(ValueError, match="node 2 has no position in pos"):
        crossweave.planarize(G, np.array([[0.0, 0.0], [1.0, 1.0]]))


def test_igraph_messages_name_vertices():
    igraph = pytest.importorskip("igraph")
    g = igraph.Graph(n=2, edges=[(0, 1)])
    for layout, words in [([(0, 0), (True, False)], "vertex 1 has a position that is not"),
                          ([(0, 0), (10 ** 400, 0)], "vertex 1 has a position too large"),
                          ([(0, 0), (float("nan"), 0)], "vertex 1 .*not a finite number")]:
        with pytest.raises(ValueError, match=words):
            crossweave.planarize_igraph(g, layout)


def test_positions_are_read_once_and_the_collector_is_left_as_it_was(monkeypatch):
    monkeypatch.setattr(crossweave, "_POLL_INTERVAL", 0.001)
    rng = np.random.default_rng(5)
    xy = rng.random((3000, 2)) * 100
    given = xy.copy()
    edges = np.arange(3000).reshape(-1, 2)
    seen = []

    def meddle(done, total):
        seen.append(threading.get_ident())
        xy[:] = -1  # the caller's array changes during the run

    out = crossweave.planarize_segments(xy, edges, progress=meddle)
    assert seen and set(seen) == {threading.get_ident()}, "callbacks run in the calling thread"
    np.testing.assert_array_equal(out.xy[:len(given)], given)
    assert (out.xy[len(given):] >= 0).all(), "crossings of the positions as they were read"
    assert gc.isenabled()
    gc.disable()
    try:
        crossweave.planarize(nx.Graph([(0, 1)]), {0: (0, 0), 1: (1, 1)})
        assert not gc.isenabled()
    finally:
        gc.enable()


def _long_segments_graph(cls):
    rng = np.random.default_rng(11)
    G = cls()
    for i in range(400):
        G.add_node(2 * i, pos=tuple(rng.random(2) * 100))
        G.add_node(2 * i + 1, pos=tuple(rng.random(2) * 100))
        G.add_edge(2 * i, 2 * i + 1)
    return G


@pytest.mark.parametrize("change", [
    pytest.param(lambda G: G.add_edge(0, 3), id="edge_added"),
    pytest.param(lambda G: G.remove_edge(0, 1), id="edge_removed"),
    pytest.param(lambda G: G.add_node("new"), id="node_added"),
    pytest.param(lambda G: (G.remove_edge(0, 1), G.add_edge(0, 3)), id="edge_replaced"),
])
def test_a_graph_changed_during_the_run_gives_a_clear_error(monkeypatch, change):
    monkeypatch.setattr(crossweave, "_POLL_INTERVAL", 0.001)
    G = _long_segments_graph(nx.Graph)
    changed = []

    def progress(done, total):
        if not changed:
            change(G)
            changed.append(True)

    with pytest.raises(RuntimeError, match="G changed .* during the run; no result was built"):
        crossweave.planarize(G, progress=progress)
    assert changed


def test_a_pos_mapping_that_changes_the_graph_gives_a_clear_error():
    G = nx.Graph([(0, 1)])

    class Meddling(dict):
        def __getitem__(self, n):
            G.add_edge(n, "intruder")
            return (float(n), 0.0)

    with pytest.raises(RuntimeError, match="G changed while its positions were read"):
        crossweave.planarize(G, Meddling())


def test_an_igraph_graph_changed_during_the_run_gives_a_clear_error(monkeypatch):
    igraph = pytest.importorskip("igraph")
    monkeypatch.setattr(crossweave, "_POLL_INTERVAL", 0.001)
    rng = np.random.default_rng(11)
    g = igraph.Graph(n=800, edges=[(2 * i, 2 * i + 1) for i in range(400)])
    layout = (rng.random((800, 2)) * 100).tolist()
    with pytest.raises(RuntimeError, match="g changed"):
        crossweave.planarize_igraph(g, layout, progress=lambda d, t: g.add_edges([(0, 3)]))


def test_the_examples_of_the_docstrings_hold():
    import doctest
    result = doctest.testmod(crossweave, extraglobs={"crossweave": crossweave, "nx": nx},
                             optionflags=doctest.ELLIPSIS)
    assert result.attempted > 5 and result.failed == 0


def test_the_package_tells_its_version_and_types():
    import importlib.resources
    assert crossweave.__version__.count(".") == 2
    files = importlib.resources.files("crossweave")
    assert files.joinpath("py.typed").is_file() and files.joinpath("_crossweave.pyi").is_file()


@needs_exact
@pytest.mark.filterwarnings("ignore::crossweave.CoincidingEdgesWarning")
@pytest.mark.parametrize("grid", [None, 1e-4])
@pytest.mark.parametrize("exact", [None, True])
def test_one_thread_and_four_give_the_same_result(exact, grid):
    if exact and grid:
        pytest.skip("a grid goes with snap rounding")
    rng = np.random.default_rng(5)
    xy = rng.random((300, 2))
    edges = rng.integers(0, 300, (450, 2))
    edges = edges[edges[:, 0] != edges[:, 1]]
    one = crossweave.planarize_segments(xy, edges, exact=exact, grid=grid, threads=1)
    four = crossweave.planarize_segments(xy, edges, exact=exact, grid=grid, threads=4)
    assert len(one.xy) > len(xy), "the drawing has crossings"
    for a, b in zip(one, four):
        assert a.dtype == b.dtype and a.shape == b.shape
        assert a.tobytes() == b.tobytes()
    # The default (one per core) and the graph functions take it alike.
    assert crossweave.planarize_segments(xy, edges, exact=exact, grid=grid).xy.tobytes() == \
        one.xy.tobytes()
    G = nx.Graph()
    G.add_edges_from(map(tuple, edges.tolist()))
    pos = {i: tuple(xy[i]) for i in G}
    H1 = crossweave.planarize(G, pos, exact=exact, grid=grid, threads=1)
    H4 = crossweave.planarize(G, pos, exact=exact, grid=grid, threads=4)
    assert list(H1.nodes(data=True)) == list(H4.nodes(data=True))
    assert list(H1.edges(data=True)) == list(H4.edges(data=True))


@pytest.mark.parametrize("threads, error", [(-2, ValueError), (1025, ValueError), (1.5, TypeError),
                                            (True, TypeError), ("4", TypeError)])
def test_a_thread_count_that_is_refused(threads, error):
    with pytest.raises(error, match="threads"):
        crossweave.planarize_segments([[0, 0], [1, 1]], [[0, 1]], threads=threads)
