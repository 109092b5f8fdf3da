"""Crossweave: make straight-line graph drawings planar, for NetworkX, igraph and NumPy arrays.

Every pair of edges whose segments cross gets a node at the crossing point, and every crossed edge
is replaced by a chain of edges through its crossings, from its source to its target. The work is
done by the Crossweave plug-in, run through the Brimel host's registry as any host runs it.
"""

import math
import numbers
import os
from collections import namedtuple

import numpy as np

from ._crossweave import PluginNotFoundError
from . import _crossweave

__all__ = [
    "Crossing",
    "PlanarSegments",
    "PluginNotFoundError",
    "exact_mode_available",
    "load_plugins",
    "planarize",
    "planarize_igraph",
    "planarize_segments",
    "plugin_folders",
]

# Largest magnitude the plug-in's single-precision positions hold.
_FLOAT32_MAX = float(np.finfo(np.float32).max)
# Seconds between two looks at Ctrl-C and two progress callbacks during a run.
_POLL_INTERVAL = 0.1


class Crossing(tuple):
    """The id of a crossing node. It equals only the Crossing of the same number, so it never
    clashes with a node of the user's graph; numbers go on from the largest one in the input."""

    __slots__ = ()

    def __new__(cls, index):
        return tuple.__new__(cls, (int(index),))

    @property
    def index(self):
        """The crossing's number."""
        return tuple.__getitem__(self, 0)

    def __eq__(self, other):
        return type(other) is Crossing and tuple.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = tuple.__hash__

    def __repr__(self):
        return f"Crossing({self.index})"

    def __reduce__(self):
        return (Crossing, (self.index,))


PlanarSegments = namedtuple("PlanarSegments", "xy edges node_origin edge_origin")
PlanarSegments.__doc__ = """The planarized drawing: positions (N, 2) with the input nodes first,
then the crossing nodes; edges (M, 2) in the input edges' order, each crossed edge replaced in
its place by its chain from its source to its target; for each node the input node's index (-1
for crossing nodes); for each edge the index of the input edge it is or replaces."""


def plugin_folders():
    """The folders searched for the plug-in when none was loaded: the installed plug-in folder
    beside the library (or the build tree's), then those of BRIMEL_PLUGIN_PATH."""
    return _crossweave.plugin_folders()


def load_plugins(*folders):
    """Loads the plug-ins of `folders` (none given: the default folders) and checks that a
    Crossweave plug-in is registered; raises PluginNotFoundError otherwise. The first plug-in
    loaded in a process stays: call this before the first run to use another one."""
    _crossweave.load_plugins([os.fspath(f) for f in folders])


def exact_mode_available():
    """Whether the loaded Crossweave plug-in has the exact mode that exact=True asks for."""
    return _crossweave.exact_mode_available()


def _progress_callback(progress):
    """The callback that the run calls, and what to call when it ends (or None)."""
    if progress is None or progress is False:
        return None, None
    if progress is True:
        try:
            from tqdm import tqdm
        except ImportError:
            raise ModuleNotFoundError(
                "progress=True shows a tqdm bar, and tqdm is not installed "
                "(Debian: python3-tqdm); pass a callback progress(done, total) instead") from None
        bar = tqdm(total=1, desc="crossweave", unit=" pairs", unit_scale=True, leave=False)

        def update(done, total):
            bar.total = total
            bar.n = min(done, total)
            bar.refresh()

        return update, bar.close
    if not callable(progress):
        raise TypeError("progress must be None, True or a callable progress(done, total)")
    return progress, None


def _mode(exact, grid):
    """The library's mode and grid for exact= and grid=: snap rounding unless exact is given."""
    if exact is not None and not isinstance(exact, (bool, np.bool_)):
        raise TypeError("exact must be None, True or False")
    mode = "snap" if exact is None else ("exact" if exact else "compatible")
    if grid is None:
        return mode, 0.0
    if mode != "snap":
        raise ValueError("grid= applies to snap rounding; leave exact= out to use it")
    if not _is_number(grid) or not math.isfinite(grid) or grid <= 0:
        raise ValueError(f"grid must be a finite number above 0, not {grid!r}")
    return mode, float(grid)


def _run(xy, edges, exact, progress, grid=None, names=lambda i: i):
    """The library's run on checked float64 positions and int64 edges."""
    mode, size = _mode(exact, grid)
    if mode == "compatible":
        big = (np.abs(xy) > _FLOAT32_MAX).any(axis=1)
        if big.any():
            raise ValueError(f"node {names(int(np.argmax(big)))!r} has a position too large for "
                             "single-precision coordinates, in which exact=False computes")
        lost = ((xy != 0) & (xy.astype(np.float32) == 0)).any(axis=1)
        if lost.any():
            raise ValueError(f"node {names(int(np.argmax(lost)))!r} has a position that single "
                             "precision, in which exact=False computes, takes for 0")
    callback, close = _progress_callback(progress)
    try:
        out_xy, out_edges, node_origin, edge_origin, _ = _crossweave.planarize_arrays(
            np.ascontiguousarray(xy, dtype=np.float64),
            np.ascontiguousarray(edges, dtype=np.uint32),
            mode, size, callback, _POLL_INTERVAL)
    finally:
        if close is not None:
            close()
    if mode == "compatible":
        # The input nodes keep the positions they were given; the plug-in saw them as floats.
        positions = np.empty(out_xy.shape, dtype=np.float64)
        positions[:len(xy)] = xy
        positions[len(xy):] = out_xy[len(xy):]
        out_xy = positions
    return PlanarSegments(out_xy, out_edges, node_origin, edge_origin)


def _check_positions(xy, names):
    """Raises ValueError naming the first node whose float64 position the plug-in cannot take."""
    bad = ~np.isfinite(xy).all(axis=1)
    if bad.any():
        raise ValueError(f"node {names(int(np.argmax(bad)))!r} has a position that is not a "
                         f"finite number: {tuple(xy[np.argmax(bad)])}")


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def _position_array(coords, names):
    """The (n, 2) float64 array of a list of positions; ValueError naming a node whose position is
    not a pair of numbers."""
    try:
        xy = np.asarray(coords)
    except (ValueError, TypeError):
        xy = None
    n = len(coords)
    if xy is None or xy.dtype.kind not in "iuf" or xy.shape != (n, 2):
        for i, p in enumerate(coords):
            try:
                pair = len(p) == 2 and all(_is_number(v) for v in p)
            except TypeError:
                pair = False
            if not pair:
                raise ValueError(f"node {names(i)!r} has a position that is not a pair of "
                                 f"numbers: {p!r}")
        xy = np.array(coords, dtype=np.float64).reshape(n, 2)
    xy = xy.astype(np.float64, copy=False)
    _check_positions(xy, names)
    return xy


def planarize_segments(xy, edges, *, exact=None, grid=None, progress=None):
    """Planarizes the drawing of `edges` ((m, 2) node indices) between the positions `xy`
    ((n, 2) numbers) and answers a PlanarSegments of NumPy arrays.

    By default the result is snap-rounded: plane as its float64 positions are, the input nodes
    where they were and each new point at the nearest double (grid=None), or every node and
    point moved to the centre of its square pixel of side `grid` (points in one pixel become
    one). exact=True gives the exact planar graph instead (new points rounded to the nearest
    double, so the drawing may still touch), exact=False the plug-in's default results.
    progress: a callable progress(done, total) called now and then during the run (raising from
    it cancels the run), or True for a tqdm bar. Ctrl-C cancels the run: KeyboardInterrupt."""
    try:
        xy = np.asarray(xy)
        edges = np.asarray(edges)
    except (ValueError, TypeError) as error:
        raise TypeError(f"xy and edges must be arrays: {error}") from None
    if xy.dtype.kind not in "iuf":
        raise TypeError(f"xy must hold numbers, not {xy.dtype}")
    if xy.ndim != 2 or xy.shape[1] != 2:
        if xy.size == 0:
            xy = xy.reshape(0, 2)
        else:
            raise ValueError(f"xy must have the shape (n, 2), not {xy.shape}")
    if edges.size == 0:
        edges = np.empty((0, 2), dtype=np.int64)
    if edges.dtype.kind not in "iu":
        raise TypeError(f"edges must hold integer node indices, not {edges.dtype}")
    if edges.ndim != 2 or edges.shape[1] != 2:
        raise ValueError(f"edges must have the shape (m, 2), not {edges.shape}")
    xy = xy.astype(np.float64, copy=False)
    _check_positions(xy, lambda i: i)
    if len(edges):
        low, high = int(edges.min()), int(edges.max())
        if low < 0 or high >= len(xy):
            wrong = int(np.argmax(((edges < 0) | (edges >= len(xy))).any(axis=1)))
            raise ValueError(f"edge {wrong} {tuple(edges[wrong].tolist())} names a node that is "
                             f"not among the {len(xy)} positions")
    return _run(xy, edges, exact, progress, grid)


def _networkx_positions(G, nodes, pos):
    """The positions of `nodes` as given, and the node attributes they came from."""
    if pos is not None:
        try:
            return [pos[n] for n in nodes], ()
        except KeyError as missing:
            raise ValueError(f"node {missing.args[0]!r} has no position in pos") from None
        except TypeError:
            raise TypeError("pos must be a dict from node to (x, y)") from None
    coords, kinds = [], set()
    for n, data in G.nodes(data=True):
        p = data.get("pos")
        if p is not None:
            coords.append(p)
            kinds.add("pos")
        elif "x" in data and "y" in data:
            coords.append((data["x"], data["y"]))
            kinds.add("xy")
        else:
            raise ValueError(f"node {n!r} has no position: pass pos=, or give every node a 'pos' "
                             "attribute (x, y) or 'x' and 'y' attributes")
    return coords, (("pos",) if "pos" in kinds else ()) + (("x", "y") if "xy" in kinds else ())


def _check_origin_name(origin, taken, element_attributes):
    if origin is None:
        return
    if not isinstance(origin, str):
        raise TypeError("origin must be an attribute name (a str) or None")
    if origin in taken or any(origin in data for data in element_attributes):
        raise ValueError(f"the graph already has an attribute named {origin!r}, or crossweave "
                         "writes one; choose another origin name")


def planarize(G, pos=None, *, exact=None, grid=None, origin=None, progress=None):
    """A planar copy of the NetworkX drawing `G` (Graph, DiGraph, MultiGraph or MultiDiGraph).

    Positions come from `pos` (a dict node -> (x, y), as networkx layouts return) or else from
    the node attributes 'pos' (x, y) or 'x' and 'y'. The result is a new graph of G's class: G's
    nodes, edges, keys and attributes, plus a node Crossing(i) at every crossing with
    crossing=True (and 'pos' or 'x', 'y' where G's nodes had them); every crossed edge is
    replaced by a chain in its direction whose edges carry a copy of its attributes (and its
    key). H.graph['pos'] holds every node's position, for networkx.draw(H, H.graph['pos']).
    origin=NAME adds that attribute: a node's original node, an edge's original edge (u, v) or
    (u, v, key). exact, grid and progress are as for planarize_segments. G is never changed."""
    try:
        import networkx as nx
    except ImportError:
        raise ModuleNotFoundError("planarize needs networkx (Debian: python3-networkx)") from None
    if not isinstance(G, nx.Graph):
        raise TypeError(f"planarize takes a networkx graph, not {type(G).__name__}")
    multigraph = G.is_multigraph()
    nodes = list(G)
    coords, position_keys = _networkx_positions(G, nodes, pos)
    xy = _position_array(coords, nodes.__getitem__) if nodes else np.empty((0, 2))
    if multigraph:
        edge_list = list(G.edges(keys=True, data=True))
    else:
        edge_list = list(G.edges(data=True))
    if origin is not None:
        _check_origin_name(origin, ("crossing",) + position_keys,
                           [d for _, d in G.nodes(data=True)] + [e[-1] for e in edge_list])
    index = {n: i for i, n in enumerate(nodes)}
    ends = np.fromiter((index[e[k]] for e in edge_list for k in (0, 1)), dtype=np.int64,
                       count=2 * len(edge_list)).reshape(-1, 2)
    result = _run(xy, ends, exact, progress, grid, nodes.__getitem__)

    first = 1 + max((n.index for n in nodes if type(n) is Crossing), default=-1)
    count = len(result.xy) - len(nodes)
    crossings = [Crossing(first + i) for i in range(count)]
    crossing_xy = result.xy[len(nodes):].tolist()

    H = G.__class__()
    H.graph.update(G.graph)
    if origin is None:
        H.add_nodes_from(G.nodes(data=True))
    else:
        H.add_nodes_from((n, {**d, origin: n}) for n, d in G.nodes(data=True))
    if "pos" in position_keys:
        H.add_nodes_from((c, {"crossing": True, "pos": tuple(p)})
                         for c, p in zip(crossings, crossing_xy))
    else:
        H.add_nodes_from((c, {"crossing": True}) for c in crossings)
    if "x" in position_keys:
        for c, (x, y) in zip(crossings, crossing_xy):
            H.nodes[c].update(x=x, y=y)

    result_nodes = nodes + crossings
    sources = [result_nodes[i] for i in result.edges[:, 0].tolist()]
    targets = [result_nodes[i] for i in result.edges[:, 1].tolist()]
    origins = [edge_list[o] for o in result.edge_origin.tolist()]
    if origin is None:
        if multigraph:
            H.add_edges_from(zip(sources, targets, (e[2] for e in origins),
                                 (e[3] for e in origins)))
        else:
            H.add_edges_from(zip(sources, targets, (e[2] for e in origins)))
    elif multigraph:
        H.add_edges_from((u, v, e[2], {**e[3], origin: e[:3]})
                         for u, v, e in zip(sources, targets, origins))
    else:
        H.add_edges_from((u, v, {**e[2], origin: e[:2]})
                         for u, v, e in zip(sources, targets, origins))
    # Nodes move only on a chosen grid, to their pixels' centres.
    moved = coords if grid is None else map(tuple, result.xy[:len(nodes)].tolist())
    H.graph["pos"] = dict(zip(nodes, moved))
    H.graph["pos"].update(zip(crossings, map(tuple, crossing_xy)))
    return H


def planarize_igraph(g, layout=None, *, exact=None, grid=None, origin=None, progress=None):
    """A planar copy of the igraph drawing `g`.

    Positions come from `layout` (an igraph Layout or a sequence of (x, y), one per vertex) or
    else from the vertex attributes 'x' and 'y'. The result is a new Graph, directed as g is: g's
    vertices first, with their indices and attributes, then one vertex per crossing; the vertex
    attribute 'crossing' is True for those and False for g's. Edges come in g's order, each
    crossed edge replaced in its place by its chain, each chain edge with its attributes. The
    graph attribute 'layout' holds the positions of all vertices (and 'x', 'y' are extended where
    g had them). origin=NAME adds that attribute: a vertex's original index (None for crossings),
    an edge's original edge index. exact, grid and progress are as for planarize_segments; g is never
    changed."""
    try:
        import igraph
    except ImportError:
        raise ModuleNotFoundError("planarize_igraph needs igraph (Debian: python3-igraph)") \
            from None
    if not isinstance(g, igraph.Graph):
        raise TypeError(f"planarize_igraph takes an igraph Graph, not {type(g).__name__}")
    n = g.vcount()
    vertex_keys = g.vs.attributes()
    names = (lambda i: g.vs[i]["name"]) if "name" in vertex_keys else (lambda i: i)
    from_attributes = layout is None
    if from_attributes:
        if n and not ("x" in vertex_keys and "y" in vertex_keys):
            raise ValueError("the graph's vertices have no 'x' and 'y' attributes: pass a layout")
        coords = list(zip(g.vs["x"], g.vs["y"])) if n else []
    else:
        coords = list(layout.coords if isinstance(layout, igraph.Layout) else layout)
        if len(coords) != n:
            raise ValueError(f"the layout has {len(coords)} positions for {n} vertices")
    for i, value in enumerate(coords):
        if value is None:
            raise ValueError(f"vertex {names(i)!r} has no position")
    xy = _position_array(coords, names) if n else np.empty((0, 2))
    if origin is not None:
        _check_origin_name(origin, ("crossing",) + (("x", "y") if from_attributes else ()),
                           [vertex_keys, g.es.attributes()])
    ends = np.array(g.get_edgelist(), dtype=np.int64).reshape(-1, 2)
    result = _run(xy, ends, exact, progress, grid, names)

    count = len(result.xy) - n
    h = igraph.Graph(n=len(result.xy), edges=result.edges.tolist(), directed=g.is_directed())
    for key in g.attributes():
        h[key] = g[key]
    for key in vertex_keys:
        h.vs[key] = g.vs[key] + [None] * count
    crossing_xy = result.xy[n:].tolist()
    if from_attributes:
        kept_x, kept_y = g.vs["x"], g.vs["y"]
        if grid is not None:  # nodes moved to their pixels' centres
            kept_x, kept_y = result.xy[:n, 0].tolist(), result.xy[:n, 1].tolist()
        h.vs["x"] = kept_x + [p[0] for p in crossing_xy]
        h.vs["y"] = kept_y + [p[1] for p in crossing_xy]
    marks = g.vs["crossing"] if "crossing" in vertex_keys else [False] * n
    h.vs["crossing"] = marks + [True] * count
    edge_origin = result.edge_origin.tolist()
    for key in g.es.attributes():
        values = g.es[key]
        h.es[key] = [values[o] for o in edge_origin]
    if origin is not None:
        h.vs[origin] = list(range(n)) + [None] * count
        h.es[origin] = edge_origin
    kept = coords if grid is None else result.xy[:n].tolist()
    h["layout"] = igraph.Layout([tuple(p) for p in kept] + [tuple(p) for p in crossing_xy])
    return h
