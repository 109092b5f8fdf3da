# SPDX-License-Identifier: MIT
"""The program's own behaviour on GraphML and DOT drawings: the input is never overwritten,
output names and formats, pipes, pictures, plug-in folders, positions, usage errors and what
stderr shows."""
import os
import shutil
import signal
import stat
import struct
import subprocess
import threading
import time
import xml.etree.ElementTree as ElementTree

import harness

CROSSING_X = [("a", {"x": 0, "y": 0}), ("b", {"x": 10, "y": 10}), ("c", {"x": 0, "y": 10}),
              ("d", {"x": 10, "y": 0})]
CROSSING_X_EDGES = [("a", "b", {}), ("c", "d", {})]


def graphml_positions(path):
    """Node id -> (x, y) texts of a GraphML file written with x/y keys."""
    ns = {"g": "http://graphml.graphdrawing.org/xmlns"}
    root = ElementTree.parse(path).getroot()
    keys = {k.get("id"): k.get("attr.name") for k in root.findall("g:key", ns)}
    found = {}
    for node in root.iter("{%s}node" % ns["g"]):
        values = {keys[d.get("key")]: d.text for d in node.findall("g:data", ns)}
        found[node.get("id")] = (values.get("x"), values.get("y"))
    return found


def never_overwrites_the_input(run):
    source = run.path("g.graphml")
    shutil.copy(run.example("k33.graphml"), source)
    os.symlink(source, run.path("link.graphml"))
    original = open(source, "rb").read()
    before = run.entries()
    for args in (["-o", "g.graphml"], ["-o", "./g.graphml"], ["-o", run.path("g.graphml")],
                 ["-o", "link.graphml"], ["--svg", "g.graphml"], ["--png", "link.graphml"]):
        r = run.crossweave("g.graphml", *args)
        run.check(r.returncode == 2 and "never overwritten" in r.stderr,
                  "an output %s naming the input is a usage error" % " ".join(args), r.stderr)
    # Standard input redirected from the output's own file, under any name or link.
    for args in (["-o", "g.graphml"], ["-o", "link.graphml"], ["--svg", "link.graphml"],
                 ["--png", "g.graphml"]):
        with open(source, "rb") as stdin:
            r = subprocess.run([run.program, "--plugins", run.args.plugins, "--format", "graphml",
                                "-"] + args, stdin=stdin, capture_output=True, text=True,
                               cwd=run.scratch, timeout=120)
        run.check(r.returncode == 2 and "standard input reads, which is never overwritten"
                  in r.stderr, "an output %s that standard input reads is a usage error"
                  % " ".join(args), r.stderr)
    run.check(open(source, "rb").read() == original and run.entries() == before,
              "the input and its folder are untouched")


def default_output_and_format_by_extension(run):
    shutil.copy(run.example("k33.graphml"), run.path("d.graphml"))
    r = run.crossweave("d.graphml")
    run.check(r.returncode == 0 and os.path.exists(run.path("d.planar.graphml")),
              "the default output is d.planar.graphml", r.stderr)
    run.check(harness.summary(r.stderr) == (6, 9, 7, 13, 24), "the summary counts", r.stderr)
    again = run.crossweave("d.planar.graphml", "-o", "d.again.graphml")
    run.check(harness.summary(again.stderr) == (13, 24, 0, 13, 24),
              "a planarized drawing has no crossing left", again.stderr)
    converted = run.crossweave("d.graphml", "-o", "d.gv")
    back = run.crossweave("d.gv", "-o", "d2.gv")
    run.check(converted.returncode == 0 and open(run.path("d.gv")).read().lstrip().startswith(
        "graph") and harness.summary(back.stderr) == (13, 24, 0, 13, 24),
        "-o with another extension writes that format", (converted.stderr, back.stderr))
    # The plug-in's default mode: a node per crossing pair, three of them at one point.
    compatible = run.crossweave("d.graphml", "-o", "d.compatible.graphml", "--compatible")
    run.check(harness.summary(compatible.stderr) == (6, 9, 9, 15, 27),
              "--compatible gives one node per crossing pair", compatible.stderr)
    run.check("9 crossing nodes added, 7 edges split" in compatible.stderr,
              "the summary names crossing points and split edges", compatible.stderr)
    leftovers = [e for e in run.entries() if e.startswith(".")]
    run.check(leftovers == [], "no temporary is left", leftovers)


def pipes(run):
    with open(run.example("k33.gv")) as f:
        dot = f.read()
    r = run.crossweave("--format", "dot", "-", "-o", "-", stdin=dot)
    run.check(r.returncode == 0 and r.stdout.lstrip().startswith("graph"),
              "DOT from standard input to standard output", r.stderr)
    again = run.crossweave("--format", "dot", "-", stdin=r.stdout)
    run.check(again.returncode == 0 and harness.summary(again.stderr) == (13, 24, 0, 13, 24),
              "standard input goes to standard output by default and stays planar",
              again.stderr)


def pictures(run):
    r = run.crossweave(run.example("k33.graphml"), "-o", "p.graphml", "--svg", "p.svg",
                       "--png", "p.png")
    run.check(r.returncode == 0, "pictures are drawn", r.stderr)
    root = ElementTree.parse(run.path("p.svg")).getroot()
    run.check(root.tag.endswith("svg"), "the SVG is an SVG document", root.tag)
    with open(run.path("p.png"), "rb") as f:
        head = f.read(24)
    width, height = struct.unpack(">II", head[16:24])
    run.check(head[:8] == b"\x89PNG\r\n\x1a\n" and 200 <= width <= 2000 and 100 <= height <= 2000,
              "the PNG is a PNG of a sensible size", (head[:8], width, height))
    clash = run.crossweave(run.example("k33.graphml"), "-o", "q.graphml", "--svg", "q.graphml")
    run.check(clash.returncode == 2 and not os.path.exists(run.path("q.graphml")),
              "a picture naming the output is a usage error", clash.stderr)


def plug_in_folders(run):
    listed = run.crossweave("--list-plugins")
    run.check(listed.returncode == 0 and listed.stdout.startswith("Crossweave "),
              "--list-plugins lists Crossweave", listed.stdout + listed.stderr)
    source = run.example("k33.graphml")
    default = run.crossweave(source, "-o", "default.graphml", plugins=False)
    run.check(default.returncode == 0, "the build tree's plug-in is found by default",
              default.stderr)
    os.mkdir(run.path("empty"))
    none = run.crossweave("--plugins", "empty", source, "-o", "none.graphml", plugins=False)
    run.check(none.returncode == 1 and "no Crossweave plug-in" in none.stderr
              and not os.path.exists(run.path("none.graphml")),
              "without a plug-in the run fails and writes nothing", none.stderr)
    variable = run.crossweave("--plugins", "empty", source, "-o", "var.graphml", plugins=False,
                              env={"BRIMEL_PLUGIN_PATH": "/nonexistent:" + run.args.plugins})
    run.check(variable.returncode == 0, "BRIMEL_PLUGIN_PATH adds plug-in folders",
              variable.stderr)

    # A library cut short by an interrupted copy: reported, and the other folders still load.
    os.mkdir(run.path("cut"))
    cut = run.path("cut/libcrossweave-5.0.0.so")
    shutil.copy(os.path.join(run.args.plugins, "libcrossweave-5.0.0.so"), cut)
    os.truncate(cut, 20000)
    alone = run.crossweave("--plugins", "cut", source, "-o", "cut.graphml", plugins=False)
    refused = "cut/libcrossweave-5.0.0.so: not a usable plug-in library: truncated"
    run.check(alone.returncode == 1 and refused in alone.stderr
              and not os.path.exists(run.path("cut.graphml")),
              "a truncated plug-in library is reported, not loaded", alone.stderr)
    beside = run.crossweave("--plugins", "cut", source, "-o", "beside.graphml", plugins=False,
                            env={"BRIMEL_PLUGIN_PATH": run.args.plugins})
    run.check(beside.returncode == 0, "a truncated library does not stop the other folders",
              beside.stderr)


def special_outputs(run):
    """Devices and FIFOs are written in place, never replaced by a file; leftovers of a killed
    run are removed by the next run into their folder."""
    source = run.example("k33.graphml")
    os.mkfifo(run.path("fifo.graphml"))
    received = []
    reader = threading.Thread(target=lambda: received.append(open(run.path("fifo.graphml")).read()),
                              daemon=True)  # a FIFO replaced by a file would leave it waiting
    reader.start()
    fifo = run.crossweave(source, "-o", "fifo.graphml")
    reader.join(timeout=60)
    run.check(fifo.returncode == 0 and received and "</graphml>" in received[0]
              and stat.S_ISFIFO(os.lstat(run.path("fifo.graphml")).st_mode),
              "a FIFO's reader gets the result and the FIFO stays", fifo.stderr)
    os.unlink(run.path("fifo.graphml"))

    # Device nodes of our own, so that a fault could never replace the system's.
    try:
        os.mknod(run.path("null"), stat.S_IFCHR | 0o600, os.makedev(1, 3))
        os.mknod(run.path("full"), stat.S_IFCHR | 0o600, os.makedev(1, 7))
    except OSError:
        print("note: no device nodes here (not root): device outputs not checked")
    else:
        null = run.crossweave(source, "-o", "null")
        run.check(null.returncode == 0 and stat.S_ISCHR(os.lstat(run.path("null")).st_mode),
                  "the null device is written, not replaced", null.stderr)
        full = run.crossweave(source, "-o", "full")
        run.check(full.returncode == 1 and "full: No space left on device" in full.stderr
                  and stat.S_ISCHR(os.lstat(run.path("full")).st_mode),
                  "the full device reports no space with status 1", full.stderr)
        os.unlink(run.path("null"))
        os.unlink(run.path("full"))

    # A run killed while its picture waits for a FIFO's reader: the result's temporary is made.
    os.mkfifo(run.path("hold.svg"))
    killed = subprocess.Popen([run.program, "--plugins", run.args.plugins, source, "-o",
                               "out.graphml", "--svg", "hold.svg"], cwd=run.scratch,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not [n for n in os.listdir(run.scratch) if n.startswith(".out.graphml.crossweave-tmp.")]:
        if killed.poll() is not None or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    killed.kill()
    killed.wait()
    os.unlink(run.path("hold.svg"))
    left = [n for n in os.listdir(run.scratch) if n.startswith(".out.graphml.crossweave-tmp.")]
    run.check(len(left) == 1, "SIGKILL leaves the temporary of the result", run.entries())
    foreign = run.write(".out.graphml.Ab3dE9", "another program's")
    os.utime(foreign, (1e9, 1e9))
    time.sleep(0.05)  # the next run starts clearly after the leftover was last written
    cleaned = run.crossweave(source, "-o", "out.graphml")
    run.check(cleaned.returncode == 0 and not [n for n in os.listdir(run.scratch) if n in left]
              and os.path.exists(foreign),
              "the next run removes the killed run's temporary, not another program's",
              run.entries())
    for name in (foreign, run.path("out.graphml")):
        os.unlink(name)


def awkward_output_names(run):
    """Links that never end are refused; names as long as the folder takes still get their
    temporary beside them."""
    source = run.example("k33.graphml")
    os.symlink("loop-b.graphml", run.path("loop-a.graphml"))
    os.symlink("loop-a.graphml", run.path("loop-b.graphml"))
    os.symlink("loop-a.graphml", run.path("into-loop.graphml"))
    for name in ("loop-a.graphml", "into-loop.graphml"):
        r = run.crossweave(source, "-o", name)
        run.check(r.returncode == 1 and "a loop of symbolic links" in r.stderr
                  and os.path.islink(run.path(name)),
                  "an output %s in a loop of links is refused and stays a link" % name, r.stderr)
    r = run.crossweave(source, "-o", "k.graphml", "--svg", "loop-b.graphml")
    run.check(r.returncode == 1 and not os.path.exists(run.path("k.graphml")),
              "a picture in a loop of links writes no output either", r.stderr)
    for name in ("loop-a.graphml", "loop-b.graphml", "into-loop.graphml"):
        os.unlink(run.path(name))

    limit = os.pathconf(run.scratch, "PC_NAME_MAX")
    for length in (233, 240, limit):
        # A cut of the temporary's name must not split a character of two bytes either.
        for stem in ("n", "\u00e9"):
            room = length - len(".graphml")
            name = stem * (room // len(stem.encode())) + "n" * (room % len(stem.encode()))
            name += ".graphml"
            r = run.crossweave(source, "-o", name)
            run.check(r.returncode == 0 and os.path.exists(run.path(name)),
                      "an output name of %d bytes is written" % len(name.encode()), r.stderr)
            if os.path.exists(run.path(name)):
                os.unlink(run.path(name))
    run.check([e for e in run.entries() if e.startswith(".")] == [], "no temporary is left",
              run.entries())


def hangup(run):
    """SIGHUP is a stop as SIGTERM is: a second one cancels and removes the temporaries."""
    folder = run.path("hup")
    os.mkdir(folder)
    os.mkfifo(os.path.join(folder, "hup.svg"))
    process = subprocess.Popen([run.program, "--plugins", run.args.plugins,
                                run.example("k33.graphml"), "-o", "hup.graphml", "--svg",
                                "hup.svg"], cwd=folder, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not [n for n in os.listdir(folder) if n.startswith(".hup.graphml.crossweave-tmp.")]:
        if process.poll() is not None or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    process.send_signal(signal.SIGHUP)
    time.sleep(0.1)
    process.send_signal(signal.SIGHUP)
    stderr = process.stderr.read().decode()
    code = process.wait(timeout=60)
    os.unlink(os.path.join(folder, "hup.svg"))
    run.check(code == 130 and os.listdir(folder) == [],
              "two SIGHUPs cancel with status 130 and leave no temporary",
              (code, stderr, os.listdir(folder)))


def positions(run):
    missing = harness.graphml_text([("m", {})] + CROSSING_X[1:], [("m", "b", {}), ("c", "d", {})])
    run.write("m.graphml", missing)
    refused = run.crossweave("m.graphml")
    run.check(refused.returncode == 1 and "'m'" in refused.stderr, "a missing position is refused",
              refused.stderr)
    placed = run.crossweave("m.graphml", "--missing-position=origin")
    run.check(placed.returncode == 0 and harness.summary(placed.stderr)[2] == 1,
              "--missing-position=origin places the node at (0, 0)", placed.stderr)
    if placed.returncode == 0:
        x, y = graphml_positions(run.path("m.planar.graphml"))["m"]
        run.check(float(x) == 0 and float(y) == 0, "the placed node is written at (0, 0)", (x, y))

    renamed = [(n, {"px": v["x"], "py": v["y"]}) for n, v in CROSSING_X]
    run.write("p.graphml", harness.graphml_text(renamed, CROSSING_X_EDGES,
                                                keys={"px": "double", "py": "double"}))
    by_name = run.crossweave("p.graphml", "--coordinates", "px,py")
    run.check(by_name.returncode == 0 and harness.summary(by_name.stderr)[2] == 1,
              "--coordinates names the position keys", by_name.stderr)
    run.check(run.crossweave("p.graphml", "-o", "p2.graphml").returncode == 1,
              "without --coordinates those nodes have no position")


def usage_errors(run):
    run.write("x.graphml", harness.graphml_text(CROSSING_X, CROSSING_X_EDGES))
    run.write("x.txt", "whatever")
    before = run.entries()
    for name, args, says in [
            ("an unknown option", ["--frobnicate", "x.graphml"], "frobnicate"),
            ("no input", [], "no input"),
            ("an unknown extension", ["x.txt"], "--format"),
            ("standard input without --format", ["-"], "--format"),
            ("an unknown format", ["--format", "xml", "x.graphml"], "xml"),
            ("a bad --missing-position", ["--missing-position=zero", "x.graphml"], "zero"),
            ("an origin key the drawing has", ["--origin", "x", "x.graphml"], "--origin"),
            ("a --coordinates GraphML does not take", ["--coordinates", "px", "x.graphml"],
             "GraphML takes two different node key names as X,Y"),
            ("two outputs on standard output", ["x.graphml", "-o", "-", "--svg", "-"],
             "standard output")]:
        r = run.crossweave(*args, stdin="")
        run.check(r.returncode == 2 and says in r.stderr, "%s is a usage error" % name,
                  (r.returncode, r.stderr))
    run.check(run.entries() == before, "usage errors write nothing")
    unwritable = run.crossweave("x.graphml", "-o", "no/such/folder/x.graphml")
    run.check(unwritable.returncode == 1 and "no/such/folder/x.graphml" in unwritable.stderr,
              "an output in a missing folder fails naming it", unwritable.stderr)


def messages(run):
    run.write("s.graphml", harness.graphml_text(CROSSING_X, CROSSING_X_EDGES))
    quiet = run.crossweave("s.graphml", "-q")
    run.check(quiet.returncode == 0 and quiet.stderr == "", "--quiet says nothing", quiet.stderr)
    loud = run.crossweave("s.graphml", "-o", "s2.graphml")
    run.check(loud.stderr.count("\n") == 1 and harness.summary(loud.stderr) == (4, 2, 1, 5, 4),
              "one summary line, without a progress bar off a terminal", loud.stderr)
    helped = run.crossweave("--help")
    run.check(helped.returncode == 0 and "130" in helped.stdout and "--missing-position"
              in helped.stdout, "--help tells the options and exit statuses")
    version = run.crossweave("--version")
    run.check(version.returncode == 0 and version.stdout.startswith("crossweave "),
              "--version", version.stdout)


def grid(n):
    """n horizontal and n vertical segments: n * n crossings."""
    nodes, edges = [], []
    for i in range(n):
        nodes += [("h%da" % i, {"x": 0, "y": i + 0.5}), ("h%db" % i, {"x": n, "y": i + 0.5}),
                  ("v%da" % i, {"x": i + 0.5, "y": 0}), ("v%db" % i, {"x": i + 0.5, "y": n})]
        edges += [("h%da" % i, "h%db" % i, {}), ("v%da" % i, "v%db" % i, {})]
    return harness.graphml_text(nodes, edges)


def out_of_memory(run):
    limit = 250 << 20  # several times what a small drawing needs, far below 640,000 crossings
    small = run.crossweave(run.example("k33.graphml"), "-o", "small.graphml", address_space=limit)
    if small.returncode != 0:
        print("note: the program does not run within %d MiB here (a sanitizer build?): memory "
              "exhaustion not checked" % (limit >> 20))
        return
    os.mkdir(run.path("oom"))
    run.write("oom/grid.graphml", grid(800))
    big = run.crossweave("oom/grid.graphml", "-o", "oom/big.graphml", "--svg", "oom/big.svg",
                         address_space=limit)
    run.check(big.returncode == 1 and "out of memory" in big.stderr and "bad_alloc"
              not in big.stderr, "memory running out is said in words, with status 1",
              (big.returncode, big.stderr))
    run.check(os.listdir(run.path("oom")) == ["grid.graphml"], "and nothing is written",
              os.listdir(run.path("oom")))


def test_never_overwrites_the_input(run):
    never_overwrites_the_input(run)
    run.finish()


def test_default_output_and_format_by_extension(run):
    default_output_and_format_by_extension(run)
    run.finish()


def test_pipes(run):
    pipes(run)
    run.finish()


def test_pictures(run):
    pictures(run)
    run.finish()


def test_plug_in_folders(run):
    plug_in_folders(run)
    run.finish()


def test_special_outputs(run):
    special_outputs(run)
    run.finish()


def test_awkward_output_names(run):
    awkward_output_names(run)
    run.finish()


def test_hangup(run):
    hangup(run)
    run.finish()


def test_positions(run):
    positions(run)
    run.finish()


def test_usage_errors(run):
    usage_errors(run)
    run.finish()


def test_messages(run):
    messages(run)
    run.finish()


def test_out_of_memory(run):
    out_of_memory(run)
    run.finish()
