# SPDX-License-Identifier: MIT
"""What the end-to-end tests of crossweave share: running the program, checks that count, clean
skips, and reading results back into one plain form whatever their format. The tests run on
pytest (conftest.py gives each its Run); the program, the plug-in folder and the examples come
from CROSSWEAVE_PROGRAM, CROSSWEAVE_PLUGIN_DIR and CROSSWEAVE_EXAMPLES, as CTest sets them."""
import json
import os
import re
import resource
import shutil
import subprocess
import tempfile
import types
import xml.etree.ElementTree as ElementTree

import pytest


def skip(reason):
    pytest.skip(reason)


def require_networkx():
    try:
        import networkx  # noqa: F401
    except ImportError:
        skip("networkx is not installed (Debian: python3-networkx)")


def require_tool(name):
    if shutil.which(name) is None:
        skip(name + " is not installed (Debian: graphviz)")


def formats():
    """The program's formats, as its format table lists them: (name, [extensions], title);
    none when the program is not given."""
    if not os.environ.get("CROSSWEAVE_PROGRAM"):
        return []
    out = subprocess.run([program_path(), "--list-formats"], capture_output=True, text=True,
                         check=True, timeout=60).stdout
    found = []
    for line in out.splitlines():
        name, extensions, title = line.split("\t")
        found.append((name, extensions.split(" "), title))
    return found


def format_names():
    """The names of the program's formats, for the tests' parameters."""
    return [name for name, _, _ in formats()]


def setting(name):
    value = os.environ.get(name)
    if not value:
        skip(name + " is not set (CTest sets it)")
    return value


def program_path():
    return os.path.abspath(setting("CROSSWEAVE_PROGRAM"))


class Run:
    """One end-to-end test: the program, a scratch folder, and the checks it has made. Checks
    are counted, not raised, so that a test tells every check that failed; finish() fails the
    test if any did."""

    def __init__(self):
        self.args = types.SimpleNamespace(plugins=os.path.abspath(setting("CROSSWEAVE_PLUGIN_DIR")))
        self.program = program_path()
        self.examples = os.path.abspath(setting("CROSSWEAVE_EXAMPLES"))
        self.scratch = tempfile.mkdtemp(prefix="crossweave-e2e-")
        self.passed = 0
        self.failed = []
        self.finished = False

    def path(self, name):
        return os.path.join(self.scratch, name)

    def write(self, name, text):
        path = self.path(name)
        with open(path, "w") as out:
            out.write(text)
        return path

    def example(self, name):
        return os.path.join(self.examples, name)

    def example_extension(self, fmt):
        """The extension of `fmt` that the examples are written with."""
        extensions = next(e for name, e, _ in formats() if name == fmt)
        return next(e for e in extensions if os.path.exists(self.example("k33." + e)))

    def crossweave(self, *args, stdin=None, env=None, plugins=True, address_space=None):
        """Runs the program, with the built plug-in unless `plugins` is false and with at most
        `address_space` bytes of memory if given; answers the finished process (text)."""
        full_env = dict(os.environ)
        full_env.pop("BRIMEL_PLUGIN_PATH", None)
        if env:
            full_env.update(env)
        command = [self.program] + (["--plugins", self.args.plugins] if plugins else []) + list(args)
        limit = None
        if address_space is not None:
            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        return subprocess.run(command, input=stdin, capture_output=True, text=True,
                              env=full_env, cwd=self.scratch, timeout=120, preexec_fn=limit)

    def check(self, condition, what, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed.append(what)
            print("FAIL: %s%s" % (what, ("\n  " + str(detail).replace("\n", "\n  ")) if detail else ""))
        return condition

    def entries(self):
        return sorted(os.listdir(self.scratch))

    def finish(self):
        """Fails the test when a check failed (each is printed above)."""
        self.finished = True
        print("%d passed, %d failed" % (self.passed, len(self.failed)))
        assert not self.failed, "%d of %d checks failed: %s" % (
            len(self.failed), self.passed + len(self.failed), "; ".join(self.failed))

    def remove(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


class Drawing:
    """A drawing as the tests compare it: nodes by id with string attributes and a position,
    edges as (source, target, attributes) with the edge's id, if any, under "id" (DOT: its key,
    if any, under "key"); values are compared as text, Booleans in lower case."""

    def __init__(self):
        self.nodes = {}  # id -> dict of attributes
        self.positions = {}  # id -> (x, y)
        self.edges = []  # (source id, target id, dict of attributes)
        self.directed = False


def text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def load(path, fmt):
    """The drawing in `path`: GraphML, GEXF, JSON and GML through NetworkX, DOT through gvpr.
    GML nodes go by their ids, positions in `graphics`; GML has no Booleans, so a crossing mark
    reads back as 1, here "true"."""
    if fmt == "dot":
        return load_dot(path)
    import networkx as nx
    from networkx.readwrite import json_graph
    d = Drawing()
    if fmt == "gml":
        g = nx.read_gml(path, label="id")
        for _, data in g.nodes(data=True):
            if data.get("crossing") in (0, 1):
                data["crossing"] = bool(data["crossing"])
    elif fmt == "graphml":
        g = nx.read_graphml(path)
    elif fmt == "gexf":
        g = nx.read_gexf(path)
    elif fmt == "json":
        with open(path) as f:
            g = json_graph.node_link_graph(json.load(f))
    else:
        raise ValueError(fmt)
    d.directed = g.is_directed()
    for n, data in g.nodes(data=True):
        attrs = {k: text(v) for k, v in data.items() if k not in ("viz", "graphics", "x", "y")}
        d.nodes[str(n)] = attrs
        if fmt == "gml":
            d.positions[str(n)] = (float(data["graphics"]["x"]), float(data["graphics"]["y"]))
        elif fmt == "gexf":
            position = data.get("viz", {}).get("position", {})
            d.positions[str(n)] = (float(position["x"]), float(position["y"]))
        else:
            d.positions[str(n)] = (float(data["x"]), float(data["y"]))
    edges = g.edges(data=True) if not g.is_multigraph() else g.edges(keys=True, data=True)
    for edge in edges:
        u, v, data = edge[0], edge[1], edge[-1]
        attrs = {k: text(v) for k, v in data.items()}
        if g.is_multigraph() and "id" not in attrs:
            attrs["id"] = text(edge[2])
        d.edges.append((str(u), str(v), attrs))
    return d


DUMP = r"""
BEG_G { printf("G\t%d\n", isDirect($G)); }
N {
  string a;
  printf("N\t%s", $.name);
  for (a = fstAttr($G, "N"); a != ""; a = nxtAttr($G, "N", a))
    if (aget($, a) != "") printf("\t%s=%s", a, aget($, a));
  printf("\n");
}
E {
  string b;
  printf("E\t%s\t%s\t%s", $.tail.name, $.head.name, $.name);
  for (b = fstAttr($G, "E"); b != ""; b = nxtAttr($G, "E", b))
    if (aget($, b) != "") printf("\t%s=%s", b, aget($, b));
  printf("\n");
}
"""


def load_dot(path):
    require_tool("gvpr")
    out = subprocess.run(["gvpr", DUMP, path], capture_output=True, text=True, check=True).stdout
    d = Drawing()
    for line in out.splitlines():
        fields = line.split("\t")
        if fields[0] == "G":
            d.directed = fields[1] == "1"
        elif fields[0] == "N":
            attrs = dict(f.split("=", 1) for f in fields[2:])
            pos = attrs.pop("pos")
            x, y = pos.rstrip("!").split(",")[:2]
            d.nodes[fields[1]] = attrs
            d.positions[fields[1]] = (float(x), float(y))
        elif fields[0] == "E":
            attrs = dict(f.split("=", 1) for f in fields[4:])
            key = re.search(r"\[(.*)\]$", fields[3])  # an edge's key shows in its name
            if key:
                attrs["key"] = key.group(1)
            d.edges.append((fields[1], fields[2], attrs))
    return d


def edge_id(attrs):
    """An edge's own id: for DOT its key where it has one (the id attribute is an attribute
    there, which chain edges copy), else its id."""
    return attrs.get("key", attrs.get("id"))


def properly_cross(p1, p2, q1, q2):
    """Whether two segments cross at a point inside both (touching does not count)."""
    def orient(a, b, c):
        v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        return (v > 1e-9) - (v < -1e-9)
    return (orient(p1, p2, q1) * orient(p1, p2, q2) < 0
            and orient(q1, q2, p1) * orient(q1, q2, p2) < 0)


def crossing_pairs(d):
    """Pairs of edges of `d` without a common end that still cross."""
    segments = [(u, v, d.positions[u], d.positions[v]) for u, v, _ in d.edges]
    found = []
    for i in range(len(segments)):
        for j in range(i + 1, len(segments)):
            a, b = segments[i], segments[j]
            if {a[0], a[1]} & {b[0], b[1]}:
                continue
            if properly_cross(a[2], a[3], b[2], b[3]):
                found.append((i, j))
    return found


def graphml_text(nodes, edges, directed=False, keys=None):
    """A small GraphML file: nodes as (id, {name: value}), edges as (source, target, {…})."""
    keys = keys or {"x": "double", "y": "double"}
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">']
    for name, kind in keys.items():
        lines.append('  <key id="k_%s" for="node" attr.name="%s" attr.type="%s"/>' % (name, name, kind))
    lines.append('  <graph edgedefault="%s">' % ("directed" if directed else "undirected"))
    for node_id, values in nodes:
        data = "".join('<data key="k_%s">%s</data>' % kv for kv in values.items())
        lines.append('    <node id="%s">%s</node>' % (node_id, data))
    for source, target, attrs in edges:
        extra = "".join(' %s="%s"' % kv for kv in attrs.items())
        lines.append('    <edge source="%s" target="%s"%s/>' % (source, target, extra))
    lines.append("  </graph>")
    lines.append("</graphml>")
    return "\n".join(lines) + "\n"


def position_texts(path, fmt):
    """Node id -> the exact text of its position as the file holds it."""
    if fmt == "dot":
        out = subprocess.run(["gvpr", 'N { printf("%s\\t%s\\n", $.name, $.pos); }', path],
                             capture_output=True, text=True, check=True).stdout
        return dict(line.split("\t", 1) for line in out.splitlines())
    if fmt == "json":
        with open(path) as f:
            data = json.load(f, parse_float=str, parse_int=str)
        return {str(n["id"]): (n["x"], n["y"]) for n in data["nodes"]}
    if fmt == "gml":
        # Each node's id and the x and y of its graphics, as the file writes them.
        with open(path) as f:
            gml = f.read()
        found = {}
        for node in re.finditer(r"\bnode\s*\[(.*?)\bgraphics\s*\[(.*?)\]", gml, re.S):
            node_id = re.search(r"\bid\s+(\S+)", node.group(1)).group(1)
            found[node_id] = (re.search(r"\bx\s+(\S+)", node.group(2)).group(1),
                              re.search(r"\by\s+(\S+)", node.group(2)).group(1))
        return found
    root = ElementTree.parse(path).getroot()
    ns = root.tag[:root.tag.index("}") + 1]
    found = {}
    if fmt == "gexf":
        for node in root.iter(ns + "node"):
            position = next(e for e in node if e.tag.endswith("}position"))
            found[node.get("id")] = (position.get("x"), position.get("y"))
        return found
    names = {k.get("id"): k.get("attr.name") for k in root.iter(ns + "key")}
    for node in root.iter(ns + "node"):
        values = {names[d.get("key")]: d.text for d in node.iter(ns + "data")}
        found[node.get("id")] = (values.get("x"), values.get("y"))
    return found


SUMMARY = re.compile(r"(\d+) nodes?, (\d+) edges? in; (\d+) crossing (?:points?|nodes?) added, \d+ edges? split; "
                     r"(\d+) nodes?, (\d+) edges? out")


def summary(stderr):
    """The numbers of the summary line, or None."""
    m = SUMMARY.search(stderr)
    return tuple(int(g) for g in m.groups()) if m else None
