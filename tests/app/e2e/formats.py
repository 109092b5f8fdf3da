# SPDX-License-Identifier: MIT
"""Every list of formats follows the program's format table (crossweave --list-formats): the
build's list (the end-to-end tables and the fuzz targets), the help, the fuzz dictionaries, the
examples, the README and the docs."""
import os
import re

import harness

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def read(*path):
    with open(os.path.join(TOP, *path)) as f:
        return f.read()


def test_the_lists_follow_the_format_table(run):
    table = harness.formats()
    names = [name for name, _, _ in table]
    run.check(len(names) >= 5 and len(set(names)) == len(names), "the table lists its formats once",
              names)
    run.check(os.environ.get("CROSSWEAVE_FORMATS", "").split() == names,
              "the build's list is the table's", (os.environ.get("CROSSWEAVE_FORMATS"), names))

    help_text = run.crossweave("--help").stdout
    titles = ", ".join(title for _, _, title in table)
    run.check("(" + titles + "; also gzip-compressed)" in help_text.replace("\n", " ")
              .replace("  ", " "), "the help names the formats by title", help_text)
    run.check(" ".join(help_text.split()).find(
        "output unless its extension names one): " + ", ".join(names)) >= 0,
        "the help of --format lists their names", help_text)

    for name, extensions, title in table:
        run.check(os.path.exists(os.path.join(TOP, "fuzz", name + ".dict")),
                  "%s has a fuzz dictionary" % name)
        for example in ("k33", "geometric"):
            run.check(any(os.path.exists(run.example(example + "." + e)) for e in extensions),
                      "%s has the example %s" % (name, example))
        run.check("`fuzz_%s`" % name in read("docs", "fuzzing.md"),
                  "docs/fuzzing.md names the fuzz target of %s" % name)

    readme = read("README.md")
    intro = readme[:readme.index("\n\n", readme.index("command-line host"))]
    for _, _, title in table:
        run.check(title in " ".join(intro.split()), "the README names %s" % title)

    usage = read("docs", "usage.md")
    format_option = re.search(r"^\| `--format NAME` \| (.*?):", usage, re.M)
    run.check(format_option is not None and re.findall(r"`([a-z]+)`", format_option.group(1))
              == names, "docs/usage.md lists the names for --format",
              format_option and format_option.group(1))
    by_extension = re.search(r"^Formats are told by extension: (.*?)\. Any", usage, re.M)
    run.check(by_extension is not None and
              [re.findall(r"`\.([a-z]+)`", part) for part in by_extension.group(1).split(";")]
              == [extensions for _, extensions, _ in table],
              "docs/usage.md lists the extensions of each format",
              by_extension and by_extension.group(1))
    kept = usage[usage.index("## What each format keeps"):]
    rows = re.findall(r"^\| ([^|]+?) \| ", kept[:kept.index("\n## ")], re.M)
    run.check([r for r in rows if r not in ("format", "---", "gzip")] ==
              [title for _, _, title in table],
              "docs/usage.md tells what each format keeps, by title", rows)
    run.finish()


def test_each_example_is_one_drawing_in_every_format(run):
    """The examples of each format hold the same drawing: the same meetings, counted exactly."""
    for example in ("k33", "geometric"):
        counts = {}
        for name, extensions, _ in harness.formats():
            path = next((run.example(example + "." + e) for e in extensions
                         if os.path.exists(run.example(example + "." + e))), None)
            if not run.check(path is not None, "%s has the example %s" % (name, example)):
                continue
            r = run.crossweave(path, "--count", "--json")
            run.check(r.returncode == 0, "%s counts in %s" % (example, name), r.stderr)
            counts[name] = r.stdout.strip()
        run.check(len(set(counts.values())) == 1, "every %s example has the same meetings"
                  % example, counts)
    run.finish()
