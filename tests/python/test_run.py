# SPDX-License-Identifier: MIT
# A run as the user lives it: progress callbacks and the tqdm bar, Ctrl-C and errors raised from
# the callback (the input untouched), the GIL released, and a plug-in that cannot be found.
import os
import signal
import subprocess
import sys
import threading

import networkx as nx
import numpy as np
import pytest

import crossweave
from conftest import EXACT, long_segments


@pytest.fixture
def often(monkeypatch):
    """Polls for Ctrl-C and calls back every millisecond instead of every tenth of a second."""
    monkeypatch.setattr(crossweave, "_POLL_INTERVAL", 0.001)


def _graph_of(xy, edges):
    G = nx.Graph()
    G.add_nodes_from((i, {"pos": tuple(p)}) for i, p in enumerate(xy.tolist()))
    G.add_edges_from(edges.tolist(), weight=1)
    return G


def test_progress_goes_forward_and_ends_complete(often):
    xy, edges = long_segments(1500)
    calls = []
    out = crossweave.planarize_segments(xy, edges, exact=EXACT,
                                        progress=lambda done, total: calls.append((done, total)))
    assert len(calls) >= 2
    assert all(a[0] <= b[0] for a, b in zip(calls, calls[1:]))
    assert calls[-1][0] == calls[-1][1] > 0
    # The compatible mode counts edge pairs, the others their own work: rows, nodes, pieces.
    pairs = []
    crossweave.planarize_segments(xy, edges, exact=False,
                                  progress=lambda done, total: pairs.append((done, total)))
    assert pairs[-1][0] == pairs[-1][1] >= len(edges) ** 2
    assert len(out.xy) > len(xy)


def test_progress_true_shows_a_tqdm_bar(capsys):
    pytest.importorskip("tqdm")
    xy, edges = long_segments(200)
    shown = crossweave.planarize_segments(xy, edges, exact=EXACT, progress=True)
    plain = crossweave.planarize_segments(xy, edges, exact=EXACT)
    np.testing.assert_array_equal(shown.edges, plain.edges)
    assert "crossweave" in capsys.readouterr().err


class Refusal(Exception):
    pass


@pytest.mark.parametrize("reaction, raised", [
    pytest.param("ctrl_c", KeyboardInterrupt, id="ctrl_c_from_the_callback"),
    pytest.param("raise", Refusal, id="an_error_from_the_callback"),
])
def test_a_run_ended_from_the_callback_raises_and_leaves_the_graph(often, reaction, raised):
    G = _graph_of(*long_segments(1500))
    before = (list(G.nodes(data=True)), list(G.edges(data=True)))
    calls = []

    def progress(done, total):
        calls.append(done)
        if reaction == "ctrl_c":
            os.kill(os.getpid(), signal.SIGINT)
        else:
            raise Refusal("enough")

    with pytest.raises(raised):
        crossweave.planarize(G, exact=EXACT, progress=progress)
    assert len(calls) == 1, "the run ends at the first callback"
    assert (list(G.nodes(data=True)), list(G.edges(data=True))) == before


def test_ctrl_c_during_a_run_without_callback_raises_keyboard_interrupt(often):
    xy, edges = long_segments(4000)
    timer = threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            crossweave.planarize_segments(xy, edges, exact=EXACT)
    finally:
        timer.cancel()


def test_other_threads_run_while_the_plug_in_runs(often):
    xy, edges = long_segments(3000)
    ticks, done = [0], threading.Event()

    def count():
        while not done.is_set():
            ticks[0] += 1

    counter = threading.Thread(target=count)
    seen = []
    counter.start()
    try:
        crossweave.planarize_segments(xy, edges, exact=EXACT,
                                      progress=lambda d, t: seen.append(ticks[0]))
    finally:
        done.set()
        counter.join()
    assert len(seen) >= 3
    assert seen[-2] > seen[0], "the counting thread went on between two callbacks"


@pytest.mark.skipif(EXACT, reason="the loaded plug-in has the exact mode")
def test_exact_is_refused_by_a_plug_in_without_it():
    with pytest.raises(RuntimeError, match="no exact mode"):
        crossweave.planarize_segments([[0, 0], [1, 1]], [[0, 1]], exact=True)


def test_a_missing_plug_in_says_where_it_looked_and_how_to_point_to_it(tmp_path):
    script = ("import crossweave\n"
              f"crossweave.load_plugins({str(tmp_path)!r})\n")
    env = {k: v for k, v in os.environ.items() if k != "BRIMEL_PLUGIN_PATH"}
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(crossweave.__file__))
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert run.returncode != 0
    assert "PluginNotFoundError" in run.stderr
    assert str(tmp_path) in run.stderr and "BRIMEL_PLUGIN_PATH" in run.stderr
