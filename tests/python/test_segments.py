# SPDX-License-Identifier: MIT
# The array level: results in the input's order, the program's results on the examples,
# planarity of exact results, and the errors of bad arrays.
import subprocess
import xml.etree.ElementTree as ElementTree

import networkx as nx
import numpy as np
import pytest

import crossweave
from conftest import EXACT, EXAMPLES, PROGRAM, crossed_square, long_segments, needs_exact


def test_crossed_edges_become_chains_in_their_place():
    xy, edges = crossed_square()
    out = crossweave.planarize_segments(xy, edges, exact=EXACT)
    np.testing.assert_array_equal(out.xy, np.vstack([xy, [[5, 5]]]))
    np.testing.assert_array_equal(out.edges, [[0, 6], [6, 1], [4, 5], [2, 6], [6, 3]])
    np.testing.assert_array_equal(out.node_origin, [0, 1, 2, 3, 4, 5, -1])
    np.testing.assert_array_equal(out.edge_origin, [0, 0, 1, 2, 2])


def test_input_positions_keep_their_double_values():
    xy = np.array([[0, 0], [0.2, 0.2], [0, 0.2], [0.2, 0]])
    out = crossweave.planarize_segments(xy, [[0, 1], [2, 3]], exact=EXACT)
    assert out.xy.dtype == np.float64
    np.testing.assert_array_equal(out.xy[:4], xy)
    # The crossing is half of 0.2 in double: the double 0.1 itself; on floats 0.1f.
    assert out.xy[4, 0] == 0.1
    single = crossweave.planarize_segments(xy, [[0, 1], [2, 3]], exact=False)
    assert single.xy[4, 0] == np.float32(0.1)


@pytest.mark.parametrize("xy, edges", [
    pytest.param(np.empty((0, 2)), np.empty((0, 2), dtype=int), id="nothing"),
    pytest.param([], [], id="empty_lists"),
    pytest.param([[1, 2], [3, 4]], np.empty((0, 2), dtype=int), id="nodes_only"),
])
def test_a_drawing_without_edges_comes_back_as_it_is(xy, edges):
    out = crossweave.planarize_segments(xy, edges, exact=EXACT)
    assert out.edges.shape == (0, 2) and out.edge_origin.shape == (0,)
    np.testing.assert_array_equal(out.xy, np.asarray(xy, dtype=float).reshape(-1, 2))


def _read_program_output(path):
    """Nodes (id, x, y, crossing) and edges (source, target) of a GraphML file, in file order."""
    ns = {"g": "http://graphml.graphdrawing.org/xmlns"}
    root = ElementTree.parse(path).getroot()
    names = {k.get("id"): k.get("attr.name") for k in root.findall("g:key", ns)}
    nodes = []
    for node in root.iter("{%s}node" % ns["g"]):
        data = {names[d.get("key")]: d.text for d in node.findall("g:data", ns)}
        nodes.append((node.get("id"), float(data["x"]), float(data["y"]),
                      data.get("crossing") == "true"))
    edges = [(e.get("source"), e.get("target")) for e in root.iter("{%s}edge" % ns["g"])]
    return nodes, edges


@pytest.mark.parametrize("exact", [pytest.param(True, marks=needs_exact, id="exact"),
                                   pytest.param(False, id="default_mode")])
@pytest.mark.parametrize("example", ["k33.graphml", "geometric.graphml"])
def test_the_program_s_result_on_the_examples(example, exact, tmp_path):
    out_file = tmp_path / "out.graphml"
    mode = [] if exact else ["--compatible"]
    subprocess.run([PROGRAM, "-q", *mode, f"{EXAMPLES}/{example}", "-o", str(out_file)],
                   check=True)
    program_nodes, program_edges = _read_program_output(out_file)
    G = nx.read_graphml(f"{EXAMPLES}/{example}")
    nodes = list(G)
    index = {n: i for i, n in enumerate(nodes)}
    xy = [(G.nodes[n]["x"], G.nodes[n]["y"]) for n in nodes]
    edges = [(index[u], index[v]) for u, v in _edges_in_file_order(f"{EXAMPLES}/{example}")]
    out = crossweave.planarize_segments(xy, edges, exact=exact)

    assert [n[0] for n in program_nodes[:len(nodes)]] == nodes
    crossing_xy = np.array([(x, y) for _, x, y, crossing in program_nodes if crossing])
    np.testing.assert_array_equal(out.xy[len(nodes):].astype(np.float32),
                                  crossing_xy.astype(np.float32))
    ids = [n[0] for n in program_nodes]
    assert [(ids[s], ids[t]) for s, t in out.edges.tolist()] == program_edges


def _edges_in_file_order(path):
    root = ElementTree.parse(path).getroot()
    return [(e.get("source"), e.get("target"))
            for e in root.iter("{http://graphml.graphdrawing.org/xmlns}edge")]


def _planar(out):
    G = nx.MultiGraph()
    G.add_nodes_from(range(len(out.xy)))
    G.add_edges_from(out.edges.tolist())
    return nx.check_planarity(G)[0]


def _circle(k):
    angle = 2 * np.pi * np.arange(k) / k
    return np.column_stack([np.cos(angle), np.sin(angle)])


def _complete(k):
    return np.array([(i, j) for i in range(k) for j in range(i + 1, k)])


def _lattice(size, seed=3):
    """Axis-parallel edges of 1 to 3 units between lattice points: T-junctions, overlaps."""
    rng = np.random.default_rng(seed)
    xy = np.array([(x, y) for x in range(size) for y in range(size)], dtype=float)
    edges = []
    for _ in range(size * size):
        x, y, length = rng.integers(0, size - 3), rng.integers(0, size), rng.integers(1, 4)
        edges.append((x * size + y, (x + length) * size + y) if rng.random() < 0.5
                     else (y * size + x, y * size + x + length))
    return xy, np.array(edges)


@needs_exact
@pytest.mark.parametrize("xy, edges", [
    pytest.param(_circle(12), _complete(12), id="k12_circle"),
    pytest.param(_circle(23), _complete(23), id="k23_circle"),
    pytest.param(*long_segments(300), id="long_random"),
    pytest.param(*_lattice(12), id="lattice_overlaps"),
])
def test_exact_results_are_planar(xy, edges):
    assert _planar(crossweave.planarize_segments(xy, edges))


@pytest.mark.parametrize("xy, edges, error, words", [
    pytest.param([[0, 0], [1, 1]], [[0, 2]], ValueError, "edge 0", id="end_out_of_range"),
    pytest.param([[0, 0], [1, 1]], [[-1, 0]], ValueError, "edge 0", id="negative_end"),
    pytest.param([[0, 0], [np.nan, 1]], [[0, 1]], ValueError, "node 1", id="nan"),
    pytest.param([[0, 0], [1, np.inf]], [[0, 1]], ValueError, "finite", id="infinite"),
    pytest.param([[0, 0, 0], [1, 1, 1]], [[0, 1]], ValueError, "(n, 2)", id="three_columns"),
    pytest.param([["a", "b"], ["c", "d"]], [[0, 1]], TypeError, "numbers", id="text"),
    pytest.param([[0, 0], [1, 1]], [[0.0, 1.0]], TypeError, "integer", id="float_edges"),
    pytest.param([[0, 0], [1, 1]], [0, 1], ValueError, "(m, 2)", id="flat_edges"),
])
def test_bad_arrays_are_refused_with_a_clear_message(xy, edges, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        crossweave.planarize_segments(xy, edges)


@pytest.mark.parametrize("value, words", [
    pytest.param(1e39, "single-precision", id="beyond_float"),
    pytest.param(1e-46, "takes for 0", id="zero_in_float"),
])
def test_single_precision_limits_only_bind_exact_false(value, words):
    xy, edges = [[0, 0], [value, 1]], [[0, 1]]
    with pytest.raises(ValueError, match=words):
        crossweave.planarize_segments(xy, edges, exact=False)
    out = crossweave.planarize_segments(xy, edges)
    assert out.xy[1, 0] == value, "the other modes keep every double"


def test_a_delaunay_triangulation_at_metre_offsets_stays_as_it_is():
    # No two edges of a triangulation cross; at UTM-like offsets single precision would see
    # crossings and collapse nodes. float64 in, float64 out, nothing added.
    from matplotlib.tri import Triangulation
    rng = np.random.default_rng(1)
    xy = rng.uniform(0, 1000, size=(20000, 2)) + [500000, 4500000]
    edges = Triangulation(xy[:, 0], xy[:, 1]).edges
    for exact in (None, True):
        out = crossweave.planarize_segments(xy, edges, exact=exact)
        assert out.xy.dtype == np.float64
        np.testing.assert_array_equal(out.xy, xy)
        assert len(out.edges) == len(edges)
    assert len(crossweave.planarize_segments(xy, edges, exact=False).xy) > len(xy), \
        "single precision at this offset sees crossings that are not there"


def test_a_grid_joins_the_points_people_mean():
    # A circular K12 has 301 crossing points as drawn; its floating-point layout scatters the
    # concurrent ones into 495. Pixels of 1e-4 gather them again; 1e-6 splits a few clusters.
    nx = pytest.importorskip("networkx")
    G = nx.complete_graph(12)
    pos = nx.circular_layout(G)
    xy = np.array([pos[v] for v in G])
    edges = np.array(list(G.edges))
    counts = {grid: len(crossweave.planarize_segments(xy, edges, grid=grid).xy) - 12
              for grid in (None, 1e-4, 1e-6)}
    assert counts == {None: 495, 1e-4: 301, 1e-6: 313}
    moved = crossweave.planarize_segments(xy, edges, grid=1e-4).xy[:12]
    assert np.abs(moved - xy).max() <= 0.5e-4, "nodes move by at most half a pixel"


@pytest.mark.parametrize("k", [30])
def test_the_programs_result_is_plane_as_written(tmp_path, k):
    # Planarizing the written result once more finds nothing to add: its numbers are plane.
    nx = pytest.importorskip("networkx")
    G = nx.complete_graph(k)
    for v, (x, y) in nx.circular_layout(G).items():
        G.nodes[v]["x"], G.nodes[v]["y"] = float(x), float(y)
    first, second, third = (tmp_path / f"{name}.graphml" for name in ("in", "once", "twice"))
    nx.write_graphml(G, first)
    for source, target in ((first, second), (second, third)):
        subprocess.run([PROGRAM, "-q", str(source), "-o", str(target)], check=True)
    once, twice = nx.read_graphml(second), nx.read_graphml(third)
    assert once.number_of_nodes() > k
    assert (twice.number_of_nodes(), twice.number_of_edges()) == \
        (once.number_of_nodes(), once.number_of_edges())
