# SPDX-License-Identifier: MIT
"""Results open in the tools that made the inputs: NetworkX reads the GraphML, GEXF and JSON
results (and a GraphML file NetworkX wrote is planarized), NetworkX and igraph read GML and
gzip results of files either wrote, Graphviz draws the DOT result and takes part in a pipeline
with crossweave between two neato runs."""
import gzip
import json
import os
import re
import shutil
import subprocess

import harness


def networkx_reads_the_results(run):
    harness.require_networkx()
    import networkx as nx
    from networkx.readwrite import json_graph

    readers = {"graphml": nx.read_graphml, "gexf": nx.read_gexf,
               "json": lambda p: json_graph.node_link_graph(json.load(open(p)))}
    for (name, fmt), read in ((k, readers[k[1]]) for k in
                              [("k33", "graphml"), ("geometric", "graphml"),
                               ("geometric", "gexf"), ("geometric", "json")]):
        out = name + ".planar." + fmt
        r = run.crossweave(run.example(name + "." + fmt), "-o", out)
        counts = harness.summary(r.stderr)
        if not run.check(r.returncode == 0 and counts, "%s.%s is planarized" % (name, fmt),
                         r.stderr):
            continue
        try:
            g = read(run.path(out))
        except Exception as error:  # whatever NetworkX raises is the finding
            run.check(False, "NetworkX reads the %s result" % fmt, repr(error))
            continue
        run.check((g.number_of_nodes(), g.number_of_edges()) == counts[3:],
                  "NetworkX sees every node and edge of the %s result" % fmt,
                  (g.number_of_nodes(), g.number_of_edges(), counts))
        marked = [n for n, d in g.nodes(data=True) if d.get("crossing") is True]
        run.check(len(marked) == counts[2]
                  and all(g.degree(n) >= 4 and g.degree(n) % 2 == 0 for n in marked),
                  "crossing nodes of the %s result are Boolean-marked, each on two edges or "
                  "more" % fmt, len(marked))
        planar, _ = nx.check_planarity(nx.Graph(g))
        run.check(planar, "NetworkX finds the %s result planar" % fmt)


def networkx_files_are_planarized(run):
    harness.require_networkx()
    import networkx as nx
    points = nx.random_geometric_graph(120, 0.2, seed=11)
    g = nx.Graph()
    for n, d in points.nodes(data=True):  # integer node ids, as NetworkX makes them
        g.add_node(n, x=float(d["pos"][0]), y=float(d["pos"][1]), size=n % 5)
    g.add_edges_from(points.edges())
    nx.write_graphml(g, run.path("nx.graphml"))
    r = run.crossweave("nx.graphml", "--origin", "origin")
    counts = harness.summary(r.stderr)
    if not run.check(r.returncode == 0 and counts and counts[2] > 0,
                     "a GraphML file NetworkX wrote is planarized", r.stderr):
        return
    h = nx.read_graphml(run.path("nx.planar.graphml"))
    originals = [n for n, d in h.nodes(data=True) if "origin" in d]
    run.check(sorted(originals) == sorted(str(n) for n in g.nodes)
              and all(h.nodes[n]["origin"] == n and h.nodes[n]["size"] == int(n) % 5
                      for n in originals),
              "its nodes keep their ids and attributes", originals[:5])


def crossed_multigraph(nx):
    """A square's two diagonals, one of them twice (a multigraph): two crossings."""
    g = nx.MultiGraph()
    for n, (x, y) in enumerate([(0, 0), (10, 10), (0, 10), (10, 0)]):
        g.add_node(n, x=float(x), y=float(y), name="p%d" % n)
    g.add_edge(0, 1, weight=1)
    g.add_edge(2, 3, weight=2)
    g.add_edge(2, 3, weight=3)
    return g


def gml_and_gzip_between_tools(run):
    harness.require_networkx()
    import networkx as nx
    try:
        import igraph
    except ImportError:
        igraph = None

    # GML from NetworkX (node-level x and y, integer ids and labels), read back by both tools.
    nx.write_gml(crossed_multigraph(nx), run.path("nx.gml"))
    sources = ["nx.gml"]
    if igraph is not None:
        h = igraph.Graph([(0, 1), (2, 3)])
        h.vs["x"], h.vs["y"] = [0.0, 10.0, 0.0, 10.0], [0.0, 10.0, 10.0, 0.0]
        h.vs["name"] = ["a", "b", "c", "d"]
        h.write_gml(run.path("ig.gml"))
        sources.append("ig.gml")
    for source in sources:
        out = source.replace(".gml", ".planar.gml")
        r = run.crossweave(source, "-o", out)
        counts = harness.summary(r.stderr)
        if not run.check(r.returncode == 0 and counts, "%s is planarized" % source, r.stderr):
            continue
        g = nx.read_gml(run.path(out), label="id")
        run.check((g.number_of_nodes(), g.number_of_edges()) == counts[3:],
                  "NetworkX reads all of %s" % out, (g.number_of_nodes(), g.number_of_edges()))
        crossing = [n for n, d in g.nodes(data=True) if d.get("crossing") == 1]
        # Where three edges meet in one point, the crossing node joins all of them.
        run.check(len(crossing) == counts[2] and
                  all(g.degree(n) >= 4 and g.degree(n) % 2 == 0 for n in crossing),
                  "the crossings of %s are marked 1 and join the crossed edges" % out, crossing)
        if igraph is not None:
            h = igraph.Graph.Read_GML(run.path(out))
            run.check((h.vcount(), h.ecount()) == counts[3:] and
                      all(x == x for x in h.vs["x"]),  # igraph reads positions from x and y
                      "igraph reads all of %s with positions" % out, (h.vcount(), h.ecount()))

    # gzip in and out, by name and (on standard input) by the first bytes.
    g = nx.Graph(crossed_multigraph(nx))
    nx.write_graphml(g, run.path("g.graphml.gz"))
    r = run.crossweave("g.graphml.gz")
    run.check(r.returncode == 0 and os.path.exists(run.path("g.planar.graphml.gz")),
              "a .graphml.gz is planarized into a .planar.graphml.gz", r.stderr)
    if r.returncode == 0:
        back = nx.read_graphml(run.path("g.planar.graphml.gz"))
        run.check(back.number_of_nodes() == 5, "NetworkX reads the compressed result",
                  back.number_of_nodes())
    with open(run.path("g.graphml.gz"), "rb") as compressed:
        r = subprocess.run([run.program, "--plugins", run.args.plugins, "--format", "graphml",
                            "-", "-o", "piped.gexf.gz"], stdin=compressed, capture_output=True,
                           cwd=run.scratch, timeout=120)
    run.check(r.returncode == 0 and
              gzip.open(run.path("piped.gexf.gz")).read().startswith(b"<?xml"),
              "compressed standard input is recognised and the output compressed by name",
              r.stderr)

    # A NetworkX multigraph names edges by their keys: "0" for most. Ids are kept as they are,
    # and origins go by place in the file, which tells them apart.
    nx.write_graphml(crossed_multigraph(nx), run.path("multi.graphml"))
    r = run.crossweave("multi.graphml", "--origin", "from")
    counts = harness.summary(r.stderr)
    if run.check(r.returncode == 0 and counts, "a NetworkX multigraph is planarized", r.stderr):
        m = nx.read_graphml(run.path("multi.planar.graphml"), force_multigraph=True)
        by_origin = {}
        for _, _, d in m.edges(data=True):
            by_origin.setdefault(d["from"], set()).add(d["weight"])
        run.check(m.number_of_edges() == counts[4] and
                  by_origin == {"0": {1}, "1": {2}, "2": {3}},
                  "its edges' origins are their places in the file", by_origin)


def graphviz_draws_the_results(run):
    harness.require_tool("neato")
    r = run.crossweave(run.example("k33.gv"), "-o", "k33.planar.gv")
    run.check(r.returncode == 0, "k33.gv is planarized", r.stderr)
    drawn = subprocess.run(["neato", "-n2", "-Tsvg", run.path("k33.planar.gv")],
                           capture_output=True, text=True)
    run.check(drawn.returncode == 0 and drawn.stdout.count('class="node"') == 13
              and drawn.stdout.count('class="edge"') == 24,
              "neato -n2 draws the result's 13 nodes and 24 edges", drawn.stderr)

    # Crossing nodes are drawn as small dots; a directed chain has one arrowhead, at its end.
    nodes = re.findall(r'<g id="node\d+" class="node">\s*<title>([^<]*)</title>\s*<ellipse[^>]*'
                       r'rx="([0-9.]+)"', drawn.stdout)
    dots = sorted(name for name, rx in nodes if float(rx) < 3)
    run.check(dots == sorted(name for name, _ in nodes if name.startswith("c")) and
              len(dots) == harness.summary(r.stderr)[2] and len(dots) < len(nodes),
              "neato -n2 draws the crossing nodes, and only those, as dots", nodes)
    run.write("crossed.gv", 'digraph { a [pos="0,0"]; b [pos="100,100"]; c [pos="0,100"];\n'
              ' d [pos="100,0"]; a -> b [headlabel=H, taillabel=T, label=L]; c -> d }\n')
    r = run.crossweave("crossed.gv", "-o", "crossed.planar.gv")
    drawn = subprocess.run(["neato", "-n2", "-Tsvg", run.path("crossed.planar.gv")],
                           capture_output=True, text=True)
    edges = dict(re.findall(r'<title>([^<]*)</title>((?:(?!</g>).)*)</g>', drawn.stdout, re.S))
    heads = sorted(title for title, body in edges.items() if "<polygon" in body and "&gt;" in title)
    run.check(r.returncode == 0 and heads == ["c0&#45;&gt;b", "c0&#45;&gt;d"],
              "arrowheads only on the last piece of each directed chain", heads)
    labels = re.findall(r'<text[^>]*>([HT])</text>', drawn.stdout)
    run.check(sorted(labels) == ["H", "T"], "the head and tail labels stay at the real ends",
              labels)
    run.check(re.findall(r'<text[^>]*>(L)</text>', drawn.stdout) == ["L"],
              "neato -n2 draws a chain's label once", drawn.stdout.count(">L<"))

    # neato -Tdot g.gv | crossweave --format dot - -o - | neato -n2 -Tsvg > g.svg
    with open(run.path("g.svg"), "w") as svg:
        layout = subprocess.Popen(["neato", "-Tdot", run.example("k33.gv")],
                                  stdout=subprocess.PIPE)
        planarize = subprocess.Popen([run.program, "--plugins", run.args.plugins, "--format",
                                      "dot", "-", "-o", "-"], stdin=layout.stdout,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        layout.stdout.close()
        draw = subprocess.Popen(["neato", "-n2", "-Tsvg"], stdin=planarize.stdout, stdout=svg,
                                stderr=subprocess.PIPE)
        planarize.stdout.close()
        _, draw_errors = draw.communicate()
        _, planarize_errors = planarize.communicate()
        layout.wait()
    codes = (layout.returncode, planarize.returncode, draw.returncode)
    run.check(codes == (0, 0, 0), "the pipeline runs", (codes, planarize_errors, draw_errors))
    picture = open(run.path("g.svg")).read()
    counts = harness.summary(planarize_errors.decode())
    run.check(counts is not None and counts[2] > 0, "it found crossings", planarize_errors)
    run.check(counts is not None and picture.count('class="node"') == counts[3]
              and picture.count('class="edge"') == counts[4],
              "the pipeline draws the planarized drawing", (counts, picture[:200]))


CORNERS = [(0.0, 0.0), (10.0, 10.0), (0.0, 10.0), (10.0, 0.0), (5.0, 12.0)]
EDGES = [(0, 1), (2, 3), (2, 4)]


def networkx_drawing(nx, multigraph=False, dynamic=False):
    """The crossed square (plus a pendant edge) as NetworkX holds it, with integer ids; a
    multigraph doubles one diagonal, a dynamic one gives the nodes a value over time."""
    g = nx.MultiGraph() if multigraph else nx.Graph()
    for n, (x, y) in enumerate(CORNERS):
        data = {"x": x, "y": y}
        if dynamic:
            data = {"score": [(float(n), 1, 3), (2.0, 3, 5)],
                    "viz": {"position": {"x": x, "y": y, "z": 0.0}}}
        g.add_node(n, **data)
    g.add_edges_from(EDGES + ([(2, 3)] if multigraph else []))
    return g


def interop_table(run):
    """Each maker writes each format it writes, crossweave planarizes it (in that format, or
    converted), and the maker reads the result back, seeing every node and edge."""
    harness.require_networkx()
    import networkx as nx
    from networkx.readwrite import json_graph
    try:
        import igraph
    except ImportError:
        igraph = None

    def nx_json(path):
        return json_graph.node_link_graph(json.load(open(path)))

    def write_nx_json(g, path):
        json.dump(json_graph.node_link_data(g), open(path, "w"))

    def igraph_drawing():
        h = igraph.Graph(EDGES)
        h.vs["x"] = [x for x, _ in CORNERS]
        h.vs["y"] = [y for _, y in CORNERS]
        return h

    def graphviz_read(path):
        out = subprocess.run(["gvpr", "-c", "N{}", path], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(out.stderr)
        d = harness.load_dot(path)
        return len(d.nodes), len(d.edges)

    nx_counts = lambda g: (g.number_of_nodes(), g.number_of_edges())
    ig_counts = lambda h: (h.vcount(), h.ecount())
    dot_text = ("graph { node [shape=circle]; " +
                " ".join('%d [pos="%s,%s"];' % (n, x * 10, y * 10) for n, (x, y) in enumerate(CORNERS)) +
                " { 0 1 } " + " ".join("%d -- %d;" % e for e in EDGES) + " }\n")
    rows = [
        # (maker, file written, how the maker writes it, output name, how the maker reads it)
        ("NetworkX", "nx.graphml", lambda p: nx.write_graphml(networkx_drawing(nx), p),
         "nx.planar.graphml", lambda p: nx_counts(nx.read_graphml(p))),
        ("NetworkX", "nx.gexf", lambda p: nx.write_gexf(networkx_drawing(nx, dynamic=True), p),
         "nx.planar.gexf", lambda p: nx_counts(nx.read_gexf(p))),
        ("NetworkX", "nx.json", lambda p: write_nx_json(networkx_drawing(nx), p),
         "nx.planar.json", lambda p: nx_counts(nx_json(p))),
        ("NetworkX", "nx.gml", lambda p: nx.write_gml(networkx_drawing(nx), p),
         "nx.planar.gml", lambda p: nx_counts(nx.read_gml(p))),
        # Converted: integer ids into GML (every node needs a label), a multigraph into GEXF.
        ("NetworkX", "nx-ints.graphml", lambda p: nx.write_graphml(networkx_drawing(nx), p),
         "nx-ints.planar.gml", lambda p: nx_counts(nx.read_gml(p))),
        ("NetworkX", "nx-multi.json",
         lambda p: write_nx_json(networkx_drawing(nx, multigraph=True), p),
         "nx-multi.planar.gexf", lambda p: nx_counts(nx.read_gexf(p))),
    ]
    if igraph is not None:
        rows += [
            ("igraph", "ig.graphml", lambda p: igraph_drawing().write_graphml(p),
             "ig.planar.graphml", lambda p: ig_counts(igraph.Graph.Read_GraphML(p))),
            ("igraph", "ig.gml", lambda p: igraph_drawing().write_gml(p),
             "ig.planar.gml", lambda p: ig_counts(igraph.Graph.Read_GML(p))),
        ]
    if shutil.which("gvpr") and shutil.which("neato"):
        rows += [
            ("Graphviz", "gv.gv", lambda p: open(p, "w").write(
                subprocess.run(["neato", "-n", "-Tdot"], input=dot_text, capture_output=True,
                               text=True, check=True).stdout),
             "gv.planar.gv", graphviz_read),
        ]
    for maker, source, write, out, read in rows:
        name = "%s: %s -> %s" % (maker, source, out)
        write(run.path(source))
        r = run.crossweave(source, "-o", out)
        counts = harness.summary(r.stderr)
        if not run.check(r.returncode == 0 and counts and counts[2] > 0, name + " is planarized",
                         r.stderr):
            continue
        try:
            seen = read(run.path(out))
        except Exception as error:  # whatever the maker raises is the finding
            run.check(False, name + ": %s reads the result" % maker, repr(error))
            continue
        run.check(tuple(seen) == counts[3:], name + ": %s sees every node and edge" % maker,
                  (seen, counts))
        if out.endswith(".gv"):
            subgraphs = subprocess.run(["gvpr", "BEG_G { int n = 0; graph_t s; "
                                        "for (s = fstsubg($G); s; s = nxtsubg(s)) n++; "
                                        'printf("%d", n); }', run.path(out)],
                                       capture_output=True, text=True).stdout
            run.check(subgraphs == "1", name + ": the unnamed subgraph { 0 1 } is kept",
                      subgraphs)


def test_networkx_reads_the_results(run):
    networkx_reads_the_results(run)
    run.finish()


def test_networkx_files_are_planarized(run):
    networkx_files_are_planarized(run)
    run.finish()


def test_gml_and_gzip_between_tools(run):
    gml_and_gzip_between_tools(run)
    run.finish()


def test_interop_table(run):
    interop_table(run)
    run.finish()


def test_graphviz_draws_the_results(run):
    graphviz_draws_the_results(run)
    run.finish()
