#!/usr/bin/python3
"""Results open in the tools that made the inputs: NetworkX reads the GraphML, GEXF and JSON
results (and a GraphML file NetworkX wrote is planarized), Graphviz draws the DOT result and
takes part in a pipeline with crossweave between two neato runs."""
import json
import os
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


def graphviz_draws_the_results(run):
    harness.require_tool("neato")
    r = run.crossweave(run.example("k33.gv"), "-o", "k33.planar.gv")
    run.check(r.returncode == 0, "k33.gv is planarized", r.stderr)
    drawn = subprocess.run(["neato", "-n2", "-Tsvg", run.path("k33.planar.gv")],
                           capture_output=True, text=True)
    run.check(drawn.returncode == 0 and drawn.stdout.count('class="node"') == 13
              and drawn.stdout.count('class="edge"') == 24,
              "neato -n2 draws the result's 13 nodes and 24 edges", drawn.stderr)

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


def main():
    run = harness.Run(__doc__)
    {"networkx": lambda: (networkx_reads_the_results(run), networkx_files_are_planarized(run)),
     "graphviz": lambda: graphviz_draws_the_results(run)}[run.args.rest[0]]()
    run.finish()


if __name__ == "__main__":
    main()
