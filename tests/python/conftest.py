# SPDX-License-Identifier: MIT
# What the Python tests share: the package from the build tree (or CROSSWEAVE_PYTHON_DIR, or the
# installed one), the program and the examples, whether the plug-in has its exact mode, and small
# drawings.
import os
import sys

import numpy as np
import pytest

_top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_build = os.environ.get("CROSSWEAVE_BUILD_DIR", os.path.join(_top, "build"))
# CROSSWEAVE_TEST_INSTALLED=1 tests the package the interpreter finds (a wheel installed in a
# virtual environment, the Debian package) instead of the build tree's.
if not os.environ.get("CROSSWEAVE_TEST_INSTALLED"):
    sys.path.insert(0, os.environ.get("CROSSWEAVE_PYTHON_DIR", os.path.join(_build, "python")))

import crossweave  # noqa: E402

PROGRAM = os.environ.get("CROSSWEAVE_PROGRAM", os.path.join(_build, "bin", "crossweave"))
EXAMPLES = os.path.join(_top, "examples")
EXACT = crossweave.exact_mode_available()

needs_exact = pytest.mark.skipif(not EXACT, reason="the loaded plug-in has no exact mode yet")


def crossed_square():
    """Positions and edges of two diagonals of a square crossing at (5, 5), and a third edge
    that crosses nothing."""
    xy = np.array([[0, 0], [10, 10], [0, 10], [10, 0], [20, 0], [30, 5]], dtype=float)
    edges = np.array([[0, 1], [4, 5], [2, 3]])
    return xy, edges


def long_segments(count, seed=7):
    """`count` long random segments, each with its own two nodes: about count² / 7 crossings."""
    rng = np.random.default_rng(seed)
    xy = rng.random((2 * count, 2)) * 1000
    edges = np.arange(2 * count).reshape(count, 2)
    return xy, edges
