# SPDX-License-Identifier: MIT
"""Ctrl-C on a terminal, through a pseudo-terminal: once stops the run, whose consistent partial
result is written with a warning and exit status 3; twice cancels, with exit status 130 and
nothing written. A stop before the search writes nothing (130); one after it changes nothing.

The drawing is large enough that the run is still going when the progress bar has shown: many
short edges that cross nothing, one crossing pair at the start of the edge order and one at its
end, so that a stopped run has found the first crossing and not the last. Should a machine ever
finish before the key press arrives, the test says so and skips rather than pass or fail."""
import os
import pty
import select
import signal
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import pytest

import harness

SHORT_EDGES = 150000
ROW = 400


def write_drawing(path):
    nodes, edges = [], []

    def node(x, y):
        nodes.append('<node id="n%d"><data key="x">%s</data><data key="y">%s</data></node>'
                     % (len(nodes), x, y))
        return len(nodes) - 1

    def edge(a, b):
        edges.append('<edge id="e%d" source="n%d" target="n%d"/>' % (len(edges), a, b))

    edge(node(-100, -100), node(-90, -90))  # the first pair crosses at (-95, -95)
    edge(node(-100, -90), node(-90, -100))
    for i in range(SHORT_EDGES):
        x, y = (i % ROW) * 10, (i // ROW) * 10
        edge(node(x, y), node(x + 5, y))
    edge(node(-100, 100), node(-90, 110))  # the last pair crosses at (-95, 105)
    edge(node(-100, 110), node(-90, 100))
    with open(path, "w") as out:
        out.write('<?xml version="1.0"?>\n<graphml xmlns="http://graphml.graphdrawing.org/xmlns">\n'
                  '<key id="x" for="node" attr.name="x" attr.type="double"/>\n'
                  '<key id="y" for="node" attr.name="y" attr.type="double"/>\n'
                  '<graph edgedefault="undirected">\n')
        out.write("\n".join(nodes))
        out.write("\n")
        out.write("\n".join(edges))
        out.write("\n</graph>\n</graphml>\n")
    return len(nodes), len(edges)


class Terminal:
    """crossweave on a pseudo-terminal of its own, which also makes it the foreground job that
    a Ctrl-C typed there interrupts."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(argv[0], argv)
        self.screen = b""
        self.status = None

    def read_until(self, wanted, timeout):
        """Reads the screen until it holds `wanted` (answers True) or the program ends."""
        deadline = time.monotonic() + timeout
        while wanted not in self.screen and self.status is None:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                if time.monotonic() >= deadline:
                    return False
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the program has ended and closed the terminal
                chunk = b""
            if not chunk:
                self.wait()
            self.screen += chunk
        return wanted in self.screen

    def type(self, keys):
        os.write(self.fd, keys)

    def wait(self):
        if self.status is None:
            _, status = os.waitpid(self.pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
        return self.status

    def finish(self, timeout=120):
        self.read_until(b"\0never\0", timeout)
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
        code = self.wait()
        os.close(self.fd)
        return code, self.screen.decode(errors="replace")


def read_result(path):
    """Node ids, crossing node ids and edges (id, source, target) of the GraphML result."""
    ns = "{http://graphml.graphdrawing.org/xmlns}"
    root = ElementTree.parse(path).getroot()
    keys = {k.get("id"): k.get("attr.name") for k in root.iter(ns + "key")}
    nodes, crossings, edges = [], [], []
    for n in root.iter(ns + "node"):
        nodes.append(n.get("id"))
        if any(keys[d.get("key")] == "crossing" and d.text == "true" for d in n.iter(ns + "data")):
            crossings.append(n.get("id"))
    for e in root.iter(ns + "edge"):
        edges.append((e.get("id"), e.get("source"), e.get("target")))
    return nodes, crossings, edges


def stop(run, argv, node_count, edge_count):
    term = Terminal(argv + ["-o", run.path("out.graphml")])
    if not term.read_until(b"%", 60):
        term.finish()
        harness.skip("the run ended before its progress bar showed")
    term.type(b"\x03")
    code, screen = term.finish()
    if "stopped before the end" not in screen:
        harness.skip("the run ended before Ctrl-C arrived")
    run.check(code == 3, "a stopped run has its own exit status", (code, screen))
    run.check("Ctrl-C again cancels" in screen, "the stop is announced", screen)
    counts = harness.summary(screen)
    run.check(counts == (node_count, edge_count, 1, node_count + 1, edge_count + 2),
              "the summary counts the one crossing found before the stop", screen)
    nodes, crossings, edges = read_result(run.path("out.graphml"))
    run.check(len(nodes) == node_count + 1 and len(edges) == edge_count + 2,
              "the partial result is written whole", (len(nodes), len(edges)))
    run.check(len(crossings) == 1, "it holds the crossing found", crossings)
    if crossings:
        c = crossings[0]
        chains = sorted(e for e in edges if c in e[1:])
        run.check(chains == [("e0_0", "n0", c), ("e0_1", c, "n1"),
                             ("e1_0", "n2", c), ("e1_1", c, "n3")],
                  "the first two edges become chains through it", chains)
    last = edge_count - 1
    run.check(("e%d" % last, "n%d" % (node_count - 2), "n%d" % (node_count - 1)) in edges,
              "the edges the run did not reach are unchanged")
    run.check(sorted(os.listdir(run.scratch)) == ["big.graphml", "out.graphml"],
              "no temporary is left", os.listdir(run.scratch))


def cancel(run, argv):
    outputs = ["-o", run.path("out.graphml"), "--svg", run.path("out.svg"),
               "--png", run.path("out.png")]
    term = Terminal(argv + outputs)
    if not term.read_until(b"%", 60):
        term.finish()
        harness.skip("the run ended before its progress bar showed")
    term.type(b"\x03")
    if not term.read_until(b"Ctrl-C again cancels", 30):
        term.finish()
        harness.skip("the program ended before the first Ctrl-C arrived")
    term.type(b"\x03")
    code, screen = term.finish()
    if code == 0:
        harness.skip("the program had written everything before the second Ctrl-C arrived")
    run.check(code == 130, "a cancelled run exits with status 130", (code, screen))
    run.check(harness.summary(screen) is None, "no summary follows a cancel", screen)
    run.check("crossweave: cancelled" in screen, "the second Ctrl-C says it cancelled", screen)
    run.check(os.listdir(run.scratch) == ["big.graphml"],
              "nothing is written and no temporary is left", os.listdir(run.scratch))


def blocked_reading_stdin(pid):
    """Whether the process waits in read() on its standard input (None: the system cannot say)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    return len(fields) > 1 and fields[0] == "0" and fields[1] == "0x0"


def before_search(run):
    """SIGINT while the drawing is still being read from a pipe."""
    with open(run.example("k33.graphml"), "rb") as f:
        drawing = f.read()
    process = subprocess.Popen([run.program, "--plugins", run.args.plugins, "-", "--format",
                                "graphml", "-o", run.path("out.graphml")],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE, cwd=run.scratch)
    process.stdin.write(drawing[:100])
    process.stdin.flush()
    deadline = time.monotonic() + 30
    while not blocked_reading_stdin(process.pid):
        if blocked_reading_stdin(process.pid) is None or time.monotonic() > deadline:
            process.kill()
            harness.skip("cannot tell when the program waits for its input")
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)
    process.stdin.write(drawing[100:])
    process.stdin.close()
    stderr = process.stderr.read().decode()
    code = process.wait(timeout=60)
    run.check(code == 130 and "stopped before the search began: nothing is written" in stderr,
              "a stop while reading ends the program with status 130", (code, stderr))
    run.check(os.listdir(run.scratch) == ["big.graphml"], "and writes nothing",
              os.listdir(run.scratch))


def after_search(run):
    """Ctrl-C while the result is written into a FIFO that nobody reads yet."""
    os.mkfifo(run.path("out.graphml"))
    term = Terminal([run.program, "--plugins", run.args.plugins, run.example("k33.graphml"),
                     "-o", run.path("out.graphml")])
    if not term.read_until(b"Writing", 60):
        code, screen = term.finish()
        run.check(False, "the writing phase shows on the progress line", (code, screen))
        return
    run.check(b"one Ctrl-C changes nothing" in term.screen, "the progress line says a stop "
              "changes nothing now", term.screen)
    term.type(b"\x03")
    run.check(term.read_until(b"the whole result is written", 30),
              "the stop notice says the result is written whole", term.screen)
    with open(run.path("out.graphml")) as fifo:
        written = fifo.read()
    code, screen = term.finish()
    run.check(code == 0 and "stopped before the end" not in screen,
              "the complete result ends with status 0", (code, screen))
    counts = harness.summary(screen)
    run.check(counts is not None and written.count("<edge ") == counts[4],
              "the whole result is written", (counts, written))


@pytest.fixture
def big(run):
    """The large drawing in the scratch folder: the command line that planarizes it, and its
    numbers of nodes and edges."""
    node_count, edge_count = write_drawing(run.path("big.graphml"))
    return [run.program, "--plugins", run.args.plugins, run.path("big.graphml")], node_count, \
        edge_count


def test_stop(run, big):
    # On one thread the rows end in order, so a stop keeps exactly the first crossing; on many,
    # it keeps the rows finished in front of the first unfinished one (tested in the library).
    argv, node_count, edge_count = big
    stop(run, argv + ["--threads", "1"], node_count, edge_count)
    run.finish()


def test_cancel(run, big):
    cancel(run, big[0])
    run.finish()


def test_before_search(run, big):
    before_search(run)
    run.finish()


def test_after_search(run, big):
    after_search(run)
    run.finish()
