# SPDX-License-Identifier: MIT
"""Crossweave: make straight-line graph drawings planar, for NetworkX, igraph and NumPy arrays.

Every pair of edges whose segments cross gets a node at the crossing point, and every crossed edge
is replaced by a chain of edges through its crossings, from its source to its target. The work is
done by the Crossweave plug-in, run through the Brimel host's registry as any host runs it.

Examples
--------
>>> import networkx as nx, crossweave
>>> G = nx.complete_graph(5)
>>> H = crossweave.planarize(G, nx.circular_layout(G))
>>> sum(1 for _, crossing in H.nodes(data="crossing") if crossing)
5
"""

import copy
import gc
import math
import numbers
import os
import warnings
from collections import namedtuple
from typing import Any, Callable, Hashable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from ._crossweave import PluginNotFoundError, __version__
from . import _crossweave

__all__ = [
    "CoincidingEdgesError",
    "CoincidingEdgesWarning",
    "Crossing",
    "PlanarSegments",
    "PluginNotFoundError",
    "__version__",
    "exact_mode_available",
    "load_plugins",
    "planarize",
    "planarize_igraph",
    "planarize_segments",
    "plugin_folders",
]

# Seconds between two looks at Ctrl-C and two progress callbacks during a run.
_POLL_INTERVAL = 0.1
# The largest magnitude a position may have: the largest that the library's coordinates hold
# after rounding to nearest (for single precision, 3.4028235e38, as NumPy prints its maximum,
# rounds to that maximum; a position that would round to infinity is refused).
_LARGEST_POSITION = _crossweave.largest_position
_COORDINATES = ("single-precision" if _crossweave.coordinate_type == "float32"
                else "double-precision")
_LARGEST_SHOWN = np.finfo(_crossweave.coordinate_type).max
# The compatible mode computes in single precision: the largest magnitude that rounds to a finite
# float (3.4028235e38, as NumPy prints the float maximum, is taken; what rounds to infinity not).
_FLOAT32_LIMIT = float(np.nextafter(np.float64(2.0 ** 128 - 2.0 ** 103), 0))
# Attribute values that need no copy of their own: nothing can change them in place.
_IMMUTABLE = frozenset({int, float, complex, str, bytes, bool, type(None), np.float64,
                        np.float32, np.int64, np.int32, np.bool_})

Progress = Union[None, bool, Callable[[int, int], Any]]
Position = Tuple[float, float]


class Crossing(tuple):
    """The id of a crossing node.

    It equals only the Crossing of the same number (never a number, a NumPy scalar or a plain
    tuple), so it never clashes with a node of the user's graph; numbers go on from the largest
    one in the input, so that a planarized graph can be planarized again.

    Parameters
    ----------
    index : int
        The crossing's number.

    Examples
    --------
    >>> crossweave.Crossing(3) == crossweave.Crossing(3), crossweave.Crossing(3) == 3
    (True, False)
    """

    __slots__ = ()
    # NumPy scalars and arrays would compare a tuple element by element; this makes them leave
    # the comparison to Crossing.__eq__.
    __array_ufunc__ = None

    def __new__(cls, index: int) -> "Crossing":
        return tuple.__new__(cls, (int(index),))

    @property
    def index(self) -> int:
        """The crossing's number."""
        return tuple.__getitem__(self, 0)

    def __eq__(self, other: object) -> bool:
        return type(other) is Crossing and tuple.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        return not self.__eq__(other)

    __hash__ = tuple.__hash__

    def __repr__(self) -> str:
        return f"Crossing({self.index})"

    def __reduce__(self):
        return (Crossing, (self.index,))


class CoincidingEdgesWarning(UserWarning):
    """Pieces of several edges of a Graph or DiGraph lie on one segment between the same two
    nodes, and were merged into one edge that lists them all (see planarize's `coinciding`)."""


class CoincidingEdgesError(ValueError):
    """Pieces of several edges of a Graph or DiGraph lie on one segment between the same two
    nodes, which such a graph cannot hold as separate edges (planarize with coinciding="error")."""


PlanarSegments = namedtuple("PlanarSegments", "xy edges node_origin edge_origin")
PlanarSegments.__doc__ = """The planarized drawing, as NumPy arrays.

Attributes
----------
xy : ndarray of float64, shape (N, 2)
    Positions: the input nodes first, with the values given, then the crossing nodes.
edges : ndarray of int64, shape (M, 2)
    Edges in the input edges' order, each crossed edge replaced in its place by its chain from
    its source to its target.
node_origin : ndarray of int64, shape (N,)
    For each node the input node's index, -1 for crossing nodes.
edge_origin : ndarray of int64, shape (M,)
    For each edge the index of the input edge it is or replaces.
"""


def plugin_folders() -> list:
    """The folders searched for the plug-in when none was loaded.

    Returns
    -------
    list of str
        The plug-in folder installed with the package (or, for the package of a build tree, the
        build tree's), then the folders of BRIMEL_PLUGIN_PATH.

    Examples
    --------
    >>> crossweave.plugin_folders()  # doctest: +SKIP
    ['/usr/lib/x86_64-linux-gnu/brimel/plugins']
    """
    return _crossweave.plugin_folders()


def load_plugins(*folders: Union[str, "os.PathLike[str]"]) -> None:
    """Loads the plug-ins of `folders` and checks that a Crossweave plug-in is registered.

    The first Crossweave plug-in loaded in a process stays: call this before the first run to
    use another one than the installed plug-in.

    Parameters
    ----------
    *folders : str or path
        The folders to load from; none given: the default folders (plugin_folders()).

    Raises
    ------
    PluginNotFoundError
        No Crossweave plug-in is registered afterwards; the message names the folders.

    Examples
    --------
    >>> crossweave.load_plugins("/opt/brimel/plugins")  # doctest: +SKIP
    """
    _crossweave.load_plugins([os.fspath(f) for f in folders])


def exact_mode_available() -> bool:
    """Whether the loaded Crossweave plug-in has the exact mode that exact=True asks for.

    Returns
    -------
    bool

    Examples
    --------
    >>> crossweave.exact_mode_available()
    True
    """
    return _crossweave.mode_available("exact")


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


def _threads(threads):
    """The library's thread count for threads=: 0 (one per core) for None."""
    if threads is None:
        return 0
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be None or an integer, not {threads!r}")
    if threads < 0 or threads > 1024:
        raise ValueError(f"threads must be between 0 and 1024 (0 or None: one per core), not "
                         f"{threads}")
    return int(threads)


def _run(xy, edges, exact, progress, grid=None, names=lambda i: i, noun="node", threads=None):
    """The library's run on the caller's float64 positions (a copy of its own, read only here)
    and int64 edges."""
    mode, size = _mode(exact, grid)
    count = _threads(threads)
    if mode == "compatible":
        big = (np.abs(xy) > _FLOAT32_LIMIT).any(axis=1)
        if big.any():
            raise ValueError(f"{noun} {names(int(np.argmax(big)))!r} has a position too large "
                             "for single-precision coordinates, in which exact=False computes")
        lost = ((xy != 0) & (xy.astype(np.float32) == 0)).any(axis=1)
        if lost.any():
            raise ValueError(f"{noun} {names(int(np.argmax(lost)))!r} has a position that single "
                             "precision, in which exact=False computes, takes for 0")
    callback, close = _progress_callback(progress)
    try:
        out_xy, out_edges, node_origin, edge_origin, _ = _crossweave.planarize_arrays(
            xy, np.ascontiguousarray(edges, dtype=np.int64), mode, size, count, callback,
            _POLL_INTERVAL)
    finally:
        if close is not None:
            close()
    if mode == "compatible":
        # The input nodes keep the positions they were given; the plug-in saw them as floats.
        out_xy[:len(xy)] = xy
    return PlanarSegments(out_xy, out_edges, node_origin, edge_origin)


def _check_positions(xy, names, noun):
    """Raises ValueError naming the first element whose float64 position the plug-in cannot
    take."""
    bad = ~np.isfinite(xy).all(axis=1)
    if bad.any():
        i = int(np.argmax(bad))
        raise ValueError(f"{noun} {names(i)!r} has a position that is not a finite number: "
                         f"{tuple(xy[i].tolist())}")
    big = (np.abs(xy) > _LARGEST_POSITION).any(axis=1)
    if big.any():
        i = int(np.argmax(big))
        raise ValueError(f"{noun} {names(i)!r} has a position too large for the plug-in's "
                         f"{_COORDINATES} coordinates (at most {_LARGEST_SHOWN} in "
                         f"magnitude): {tuple(xy[i].tolist())}")


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def _float_pair(p):
    """The pair of floats of a position given as two real numbers (no truth values), or None.
    An int beyond every float (such as 10**400) raises OverflowError."""
    try:
        if len(p) != 2 or not all(_is_number(v) for v in p):
            return None
    except TypeError:
        return None
    return (float(p[0]), float(p[1]))


def _holds_truth_values(coords):
    """Whether a position is made of truth values, which NumPy would take as 0 and 1."""
    for p in coords:
        if type(p) is np.ndarray:
            if p.dtype.kind == "b":
                return True
        elif isinstance(p, (tuple, list)) and any(type(v) in (bool, np.bool_) for v in p):
            return True
    return False


def _position_array(coords, names, noun="node"):
    """A new (n, 2) float64 array of a sequence of positions; ValueError naming an element whose
    position is not a pair of real numbers, not finite or too large."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # ragged sequences: handled one by one below
            xy = np.array(coords)
    except (ValueError, TypeError, OverflowError):
        xy = None
    n = len(coords)
    if (xy is None or xy.dtype.kind not in "iuf" or xy.shape != (n, 2)
            or _holds_truth_values(coords)):
        pairs = []
        for i, p in enumerate(coords):
            try:
                pair = _float_pair(p)
            except OverflowError:
                raise ValueError(f"{noun} {names(i)!r} has a position too large for the "
                                 f"plug-in's {_COORDINATES} coordinates: {tuple(p)!r}") from None
            if pair is None:
                raise ValueError(f"{noun} {names(i)!r} has a position that is not a pair of "
                                 f"numbers: {p!r}")
            pairs.append(pair)
        xy = np.array(pairs, dtype=np.float64).reshape(n, 2)
    xy = xy.astype(np.float64, copy=False)
    _check_positions(xy, names, noun)
    return xy


def planarize_segments(xy: Any, edges: Any, *, exact: Optional[bool] = None,
                       grid: Optional[float] = None, progress: Progress = None,
                       threads: Optional[int] = None) -> PlanarSegments:
    """Planarizes a drawing given as arrays.

    Parameters
    ----------
    xy : array_like, shape (n, 2)
        Node positions: finite real numbers, taken as float64 (with exact=False, at most
        3.4028235e38 in magnitude and none that single precision takes for 0). They are read
        once, at the start; changing them during the run changes nothing.
    edges : array_like of int, shape (m, 2)
        Each edge as the indices of its two nodes.
    exact : bool, optional
        None (the default) snap-rounds the result: plane as its float64 positions are written,
        the input nodes where they were and each new point at the nearest double. True gives the
        exact planar graph instead (new points rounded to the nearest double, so the written
        drawing may still touch); False the plug-in's default results (a floating-point test
        with a tolerance, in single precision, one node per crossing pair).
    grid : float, optional
        With snap rounding, the side of a uniform grid's square pixels: every node and point
        moves to the centre of its pixel, and points in one pixel become one.
    progress : callable or True, optional
        progress(done, total) is called about every tenth of a second during the run (raising
        from it ends the run at once and reaches the caller); True shows a tqdm bar.
    threads : int, optional
        The threads the snap-rounding and exact modes use: None (the default) or 0 for one per
        core, or a number from 1 to 1024. The result is the same, bit for bit, with any number; the
        default mode (exact=False) always uses one.

    Returns
    -------
    PlanarSegments
        (xy, edges, node_origin, edge_origin): float64 positions, int64 edges and origins.
        The input nodes keep the positions given, unless a grid moves them.

    Raises
    ------
    ValueError
        A position that is not a pair of numbers, not finite or too large; an edge naming no
        node; arrays of the wrong shape; a grid that is not a finite number above 0, or one
        given with exact=.
    TypeError
        Arrays of something else than numbers.
    KeyboardInterrupt
        Ctrl-C during the run, seen within a tenth of a second: the run ends without result.

    Examples
    --------
    >>> out = crossweave.planarize_segments([[0, 0], [2, 2], [0, 2], [2, 0]], [[0, 1], [2, 3]])
    >>> out.xy[4].tolist(), out.edges.tolist()
    ([1.0, 1.0], [[0, 4], [4, 1], [2, 4], [4, 3]])
    """
    try:
        given = np.asarray(xy)
        edges = np.array(edges)
    except (ValueError, TypeError) as error:
        raise TypeError(f"xy and edges must be arrays: {error}") from None
    if given.dtype.kind not in "iufO" or (given.dtype.kind == "O" and given.size and not all(
            isinstance(v, numbers.Number) for v in given.ravel())):
        raise TypeError(f"xy must hold numbers, not {given.dtype}")
    if given.ndim != 2 or given.shape[1] != 2:
        if given.size == 0:
            given = given.reshape(0, 2)
        else:
            raise ValueError(f"xy must have the shape (n, 2), not {given.shape}")
    if given.dtype.kind == "O":  # numbers beyond int64, such as 10**400
        positions = _position_array(list(given), lambda i: i)
    else:
        # The one read of the caller's positions: a copy of our own from here on.
        positions = np.array(given, dtype=np.float64)
        _check_positions(positions, lambda i: i, "node")
    if edges.size == 0:
        edges = np.empty((0, 2), dtype=np.int64)
    if edges.dtype.kind not in "iu":
        raise TypeError(f"edges must hold integer node indices, not {edges.dtype}")
    if edges.ndim != 2 or edges.shape[1] != 2:
        raise ValueError(f"edges must have the shape (m, 2), not {edges.shape}")
    if len(edges):
        low, high = edges.min(), edges.max()
        if low < 0 or high >= len(positions):
            wrong = int(np.argmax(((edges < 0) | (edges >= len(positions))).any(axis=1)))
            raise ValueError(f"edge {wrong} {tuple(edges[wrong].tolist())} names a node that is "
                             f"not among the {len(positions)} positions")
    return _run(positions, edges, exact, progress, grid, threads=threads)


def _networkx_positions(G, nodes, pos):
    """The positions of `nodes` as given, and the node attributes they came from."""
    if pos is not None:
        coords = []
        try:
            for n in nodes:
                coords.append(pos[n])
        except (KeyError, IndexError):
            raise ValueError(f"node {n!r} has no position in pos") from None
        except TypeError:
            if not hasattr(pos, "__getitem__"):
                raise TypeError("pos must be a mapping from node to (x, y)") from None
            raise ValueError(f"node {n!r} cannot index pos ({type(pos).__name__}): pass a "
                             "dict from node to (x, y)") from None
        return coords, ()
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


def _copy(value):
    """A value of the result's own: immutable ones as they are, others deep-copied."""
    kind = type(value)
    if kind in _IMMUTABLE:
        return value
    if kind is tuple and all(type(v) in _IMMUTABLE for v in value):
        return value
    return copy.deepcopy(value)


def _copy_attributes(data):
    return {k: _copy(v) for k, v in data.items()}


def _copier(data):
    """What copies `data` for an element of the result: a plain dict copy where every value is
    immutable (the common case, at C speed), else a copy of every value."""
    for v in data.values():
        kind = type(v)
        if kind not in _IMMUTABLE and not (
                kind is tuple and all(type(x) in _IMMUTABLE for x in v)):
            return _copy_attributes
    return dict


def _changed(G, nodes, edge_list, multigraph):
    """Whether G has other nodes or edges than it had when its drawing was taken."""
    if len(G) != len(nodes) or G.number_of_edges() != len(edge_list):
        return True
    if list(G) != nodes:
        return True
    now = G.edges(keys=True, data=True) if multigraph else G.edges(data=True)
    return any(e != f for e, f in zip(now, edge_list))


def _resolve_position_attributes(pos_attribute, from_argument):
    """The node attributes every node's position goes to: (name,) for (x, y) pairs or
    (x_name, y_name); () where G's nodes keep the attributes their positions came from."""
    if pos_attribute is None:
        return ("pos",) if from_argument else ()
    if pos_attribute is False:
        return ()
    if isinstance(pos_attribute, str):
        return (pos_attribute,)
    if (isinstance(pos_attribute, tuple) and len(pos_attribute) == 2
            and all(isinstance(a, str) for a in pos_attribute)):
        return pos_attribute
    raise TypeError("pos_attribute must be None, False, an attribute name or a pair of names")


def _check_position_targets(G, targets, xy):
    """ValueError when writing the positions would replace other values of G's nodes."""
    for name in targets:
        for i, (n, data) in enumerate(G.nodes(data=True)):
            if name not in data:
                continue
            value = data[name]
            if len(targets) == 1:
                try:
                    same = _float_pair(value) == tuple(xy[i].tolist())
                except OverflowError:
                    same = False
            else:
                same = _is_number(value) and float(value) == xy[i][targets.index(name)]
            if not same:
                raise ValueError(
                    f"node {n!r} already has an attribute {name!r} that is not its position; "
                    "pass pos_attribute= another name (or False) so that it is kept")


def _shared_pairs(edges, node_count, directed):
    """The pieces that join the same two nodes as another piece, as lists of piece indices in
    piece order, one list per pair of nodes (for undirected graphs, in either direction)."""
    if len(edges) < 2:
        return []
    u, v = edges[:, 0], edges[:, 1]
    if not directed:
        u, v = np.minimum(u, v), np.maximum(u, v)
    codes = u * np.int64(node_count) + v
    _, inverse, counts = np.unique(codes, return_inverse=True, return_counts=True)
    shared = np.flatnonzero(counts[inverse] > 1)
    if not len(shared):
        return []
    pair = inverse[shared]
    order = np.argsort(pair, kind="stable")
    groups = np.split(shared[order], np.flatnonzero(np.diff(pair[order])) + 1)
    return sorted((g.tolist() for g in groups), key=lambda g: g[0])


def _merge_coinciding(groups, sources, targets, origins, directed, policy):
    """For a Graph or DiGraph whose pieces `groups` share their two nodes:
    CoincidingEdgesError, or the warning that they are merged."""
    first = groups[0]
    named = ", ".join(repr(origins[i][:2]) for i in first)
    what = (f"{sum(len(g) for g in groups)} pieces of edges lie on {len(groups)} segments "
            f"shared with another edge, such as ({sources[first[0]]!r}, {targets[first[0]]!r}) "
            f"from the edges {named}")
    if policy == "error":
        raise CoincidingEdgesError(
            f"{what}; a {'DiGraph' if directed else 'Graph'} holds one edge per pair of nodes: "
            f"planarize a {'MultiDiGraph' if directed else 'MultiGraph'} to keep each piece, or "
            "pass coinciding='merge'")
    warnings.warn(f"{what}; each such segment is one edge with the attributes of the first and "
                  "the attribute 'coinciding' listing them all (a MultiGraph keeps each)",
                  CoincidingEdgesWarning, stacklevel=3)


def planarize(G: Any, pos: Optional[Mapping[Hashable, Sequence[float]]] = None, *,
              exact: Optional[bool] = None, grid: Optional[float] = None,
              origin: Optional[str] = None, progress: Progress = None,
              pos_attribute: Union[None, bool, str, Tuple[str, str]] = None,
              graph_pos: Optional[str] = None, coinciding: str = "merge",
              threads: Optional[int] = None) -> Any:
    """A planar copy of a NetworkX drawing.

    Parameters
    ----------
    G : networkx.Graph, DiGraph, MultiGraph or MultiDiGraph
        The drawing. It is never changed. Adding or removing nodes or edges while the run goes
        on (from another thread) raises RuntimeError before any result is built.
    pos : mapping, optional
        node -> (x, y), as networkx layouts return. None: the node attributes 'pos' (x, y) or
        'x' and 'y'. Positions are finite real numbers (no truth values), taken as float64 and
        read once, before the run.
    exact, grid : optional
        The mode, as for planarize_segments: snap rounding by default.
    origin : str, optional
        Adds that attribute: a node's original node, an edge's original edge (u, v) or
        (u, v, key). Refused when G already uses the name.
    progress : callable or True, optional
        As for planarize_segments.
    pos_attribute : None, False, str or (str, str), default None
        Where every node's position goes: None puts it where G's came from ('x' and 'y', or
        'pos') and in 'pos' when they came from the `pos` argument; a name puts the pair
        (x, y) there; a pair of names puts x and y apart (what write_graphml can save);
        False writes none. A name that G's nodes use for other values is refused.
    graph_pos : str, optional
        Also puts the dict node -> (x, y) of every node into H.graph[graph_pos], for
        networkx.draw(H, H.graph[graph_pos]). Refused when G.graph has that key.
    coinciding : {"merge", "error"}, default "merge"
        For Graph and DiGraph, where pieces of several edges lie on one segment between the
        same two nodes (overlapping or collinear edges): "merge" keeps one edge there, with
        the attributes of the first such piece in G's edge order and the attribute
        'coinciding' listing the original edges (u, v) of all of them, and warns
        (CoincidingEdgesWarning); "error" raises CoincidingEdgesError. Multigraphs keep every
        piece as an edge of its own, with its edge's key or, where that key is taken between
        the same two nodes, a fresh one (the lowest unused integer).
    threads : int, optional
        As for planarize_segments: one per core by default, the same result with any number.

    Returns
    -------
    networkx graph of G's class
        G's nodes, edges, keys and attributes (each node and each piece with its own copy:
        values that can change in place are deep-copied), plus a node Crossing(i) at every
        crossing with crossing=True. Every crossed edge is replaced by a chain in its
        direction (for undirected graphs, the way G.edges() reports it).

    Raises
    ------
    ValueError
        A node without a usable position (named), a taken attribute name.
    CoincidingEdgesError
        With coinciding="error", as told above.
    RuntimeError
        G changed during the run.

    Examples
    --------
    >>> G = nx.complete_graph(4)
    >>> H = crossweave.planarize(G, {0: (0, 0), 1: (2, 2), 2: (0, 2), 3: (2, 0)})
    >>> H.nodes[crossweave.Crossing(0)]
    {'crossing': True, 'pos': (1.0, 1.0)}
    >>> nx.check_planarity(H)[0]
    True
    """
    try:
        import networkx as nx
    except ImportError:
        raise ModuleNotFoundError("planarize needs networkx (Debian: python3-networkx)") from None
    if not isinstance(G, nx.Graph):
        raise TypeError(f"planarize takes a networkx graph, not {type(G).__name__}")
    if coinciding not in ("merge", "error"):
        raise ValueError("coinciding must be 'merge' or 'error'")
    if graph_pos is not None and not isinstance(graph_pos, str):
        raise TypeError("graph_pos must be a graph attribute name (a str) or None")
    if graph_pos is not None and graph_pos in G.graph:
        raise ValueError(f"G.graph already has {graph_pos!r}; pass graph_pos= another name")
    multigraph, directed = G.is_multigraph(), G.is_directed()
    # The drawing as it is now: what the positions are read for and the result is built from.
    nodes = list(G)
    edge_list = list(G.edges(keys=True, data=True) if multigraph else G.edges(data=True))
    coords, position_keys = _networkx_positions(G, nodes, pos)
    if _changed(G, nodes, edge_list, multigraph):
        raise RuntimeError("G changed while its positions were read; no result was built")
    xy = _position_array(coords, nodes.__getitem__) if nodes else np.empty((0, 2))
    targets = _resolve_position_attributes(pos_attribute, pos is not None)
    _check_position_targets(G, targets, xy)
    if targets:
        pair_name = targets[0] if len(targets) == 1 else None
        xy_names = targets if len(targets) == 2 else None
    else:  # crossing nodes get their position where G's nodes have theirs
        pair_name = "pos" if "pos" in position_keys else None
        xy_names = ("x", "y") if "x" in position_keys else None
    written_names = ((pair_name,) if pair_name else ()) + (xy_names or ())
    if origin is not None:
        _check_origin_name(origin, ("crossing",) + written_names,
                           [d for _, d in G.nodes(data=True)] + [e[-1] for e in edge_list])
    index = {n: i for i, n in enumerate(nodes)}
    ends = np.fromiter((index[e[k]] for e in edge_list for k in (0, 1)), dtype=np.int64,
                       count=2 * len(edge_list)).reshape(-1, 2)
    result = _run(xy, ends, exact, progress, grid, nodes.__getitem__, threads=threads)
    if _changed(G, nodes, edge_list, multigraph):
        raise RuntimeError("G changed (nodes or edges added or removed) during the run; no "
                           "result was built")

    first = 1 + max((n.index for n in nodes if type(n) is Crossing), default=-1)
    crossings = [Crossing(first + i) for i in range(len(result.xy) - len(nodes))]
    result_nodes = nodes + crossings
    places = [tuple(p) for p in result.xy.tolist()]
    sources = [result_nodes[i] for i in result.edges[:, 0].tolist()]
    targets_ = [result_nodes[i] for i in result.edges[:, 1].tolist()]
    edge_origin = result.edge_origin.tolist()
    origins = [edge_list[o] for o in edge_origin]
    groups = _shared_pairs(result.edges, len(result.xy), directed)
    if groups and not multigraph:
        _merge_coinciding(groups, sources, targets_, origins, directed, coinciding)

    # Building allocates many small objects that live on: the collector would only look at
    # them again and again.
    collecting = gc.isenabled()
    gc.disable()
    try:
        H = G.__class__()
        H.graph.update(_copy_attributes(G.graph))
        if graph_pos is not None:
            H.graph[graph_pos] = dict(zip(result_nodes, places))
        node_data = [_copier(d)(d) for _, d in G.nodes(data=True)]
        node_data += [{"crossing": True} for _ in crossings]
        # G's nodes keep the positions they have, unless a grid moved them.
        start = 0 if targets or grid is not None else len(nodes)
        if pair_name:
            for d, p in zip(node_data[start:], places[start:]):
                d[pair_name] = p
        if xy_names:
            x_name, y_name = xy_names
            for d, (x, y) in zip(node_data[start:], places[start:]):
                d[x_name], d[y_name] = x, y
        if origin is not None:
            for n, d in zip(nodes, node_data):
                d[origin] = n
        H.add_nodes_from(zip(result_nodes, node_data))

        # Every piece gets its own copy of its edge's attributes.
        copiers = [_copier(e[-1]) for e in edge_list]
        data = [copiers[o](edge_list[o][-1]) for o in edge_origin]
        if origin is not None:
            for d, e in zip(data, origins):
                d[origin] = e[:-1]
        if multigraph:
            keys = [e[2] for e in origins]
            _fresh_keys(groups, keys)
            H.add_edges_from(zip(sources, targets_, keys, data))
        elif not groups:
            H.add_edges_from(zip(sources, targets_, data))
        else:
            keep = list(range(len(data)))
            if groups:
                dropped = set()
                for g in groups:
                    kept = data[g[0]]
                    if "coinciding" in kept:
                        raise ValueError("an edge of G has an attribute 'coinciding', which "
                                         "the merge of coinciding pieces writes; pass "
                                         "coinciding='error' or use a MultiGraph")
                    kept["coinciding"] = [origins[i][:2] for i in g]
                    dropped.update(g[1:])
                keep = [i for i in keep if i not in dropped]
            H.add_edges_from((sources[i], targets_[i], data[i]) for i in keep)
    finally:
        if collecting:
            gc.enable()
    return H


def _fresh_keys(groups, keys):
    """Gives each piece of `groups` (pieces between the same two nodes) whose key an earlier one
    of its group has already a fresh key: the lowest integer no piece of the group has."""
    for g in groups:
        used, clashes = set(), []
        for i in g:
            if keys[i] in used:
                clashes.append(i)
            else:
                used.add(keys[i])
        for i in clashes:
            key = 0
            while key in used:
                key += 1
            keys[i] = key
            used.add(key)


def planarize_igraph(g: Any, layout: Any = None, *, exact: Optional[bool] = None,
                     grid: Optional[float] = None, origin: Optional[str] = None,
                     progress: Progress = None, threads: Optional[int] = None) -> Any:
    """A planar copy of an igraph drawing.

    Parameters
    ----------
    g : igraph.Graph
        The drawing, never changed. Adding or removing vertices or edges during the run raises
        RuntimeError before any result is built.
    layout : igraph.Layout or sequence of (x, y), optional
        One position per vertex; None: the vertex attributes 'x' and 'y'. Read once, before
        the run.
    exact, grid : optional
        The mode, as for planarize_segments: snap rounding by default.
    origin : str, optional
        Adds that attribute: a vertex's original index (None for crossings), an edge's original
        edge index.
    progress : callable or True, optional
        As for planarize_segments.
    threads : int, optional
        As for planarize_segments: one per core by default, the same result with any number.

    Returns
    -------
    igraph.Graph
        Directed as g is: g's vertices first, with their indices and attributes (each a copy of
        its own), then one vertex per crossing; the vertex attribute 'crossing' is True for
        those and False for g's. Edges come in g's order, each crossed edge replaced in its
        place by its chain; every piece is an edge of its own, with its edge's attributes. The
        graph attribute 'layout' holds the positions of all vertices (and 'x', 'y' are
        extended where g had them); g's vertices keep theirs, unless a grid moves them.

    Raises
    ------
    ValueError
        A vertex without a usable position (named), a layout of the wrong length.
    RuntimeError
        g changed during the run.

    Examples
    --------
    >>> import igraph
    >>> g = igraph.Graph(n=4, edges=[(0, 1), (2, 3)])
    >>> h = crossweave.planarize_igraph(g, [(0, 0), (2, 2), (0, 2), (2, 0)])
    >>> h.vcount(), h["layout"][4]
    (5, [1.0, 1.0])
    """
    try:
        import igraph
    except ImportError:
        raise ModuleNotFoundError("planarize_igraph needs igraph (Debian: python3-igraph)") \
            from None
    if not isinstance(g, igraph.Graph):
        raise TypeError(f"planarize_igraph takes an igraph Graph, not {type(g).__name__}")
    n = g.vcount()
    edge_list = g.get_edgelist()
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
    xy = _position_array(coords, names, "vertex") if n else np.empty((0, 2))
    if origin is not None:
        _check_origin_name(origin, ("crossing",) + (("x", "y") if from_attributes else ()),
                           [vertex_keys, g.es.attributes()])
    ends = np.array(edge_list, dtype=np.int64).reshape(-1, 2)
    result = _run(xy, ends, exact, progress, grid, names, "vertex", threads)
    if g.vcount() != n or g.get_edgelist() != edge_list:
        raise RuntimeError("g changed (vertices or edges added or removed) during the run; no "
                           "result was built")

    collecting = gc.isenabled()
    gc.disable()
    try:
        count = len(result.xy) - n
        h = igraph.Graph(n=len(result.xy), edges=result.edges.tolist(), directed=g.is_directed())
        for key in g.attributes():
            h[key] = _copy(g[key])
        for key in vertex_keys:
            h.vs[key] = [_copy(v) for v in g.vs[key]] + [None] * count
        places = result.xy.tolist()
        if from_attributes:
            kept_x, kept_y = g.vs["x"], g.vs["y"]
            if grid is not None:  # vertices moved to their pixels' centres
                kept_x, kept_y = [p[0] for p in places[:n]], [p[1] for p in places[:n]]
            h.vs["x"] = kept_x + [p[0] for p in places[n:]]
            h.vs["y"] = kept_y + [p[1] for p in places[n:]]
        marks = g.vs["crossing"] if "crossing" in vertex_keys else [False] * n
        h.vs["crossing"] = marks + [True] * count
        edge_origin = result.edge_origin.tolist()
        for key in g.es.attributes():
            values = g.es[key]
            h.es[key] = [_copy(values[o]) for o in edge_origin]
        if origin is not None:
            h.vs[origin] = list(range(n)) + [None] * count
            h.es[origin] = edge_origin
        h["layout"] = igraph.Layout([tuple(p) for p in places])
    finally:
        if collecting:
            gc.enable()
    return h
