# What the NetworkX interop checks share: the skip when NetworkX is missing, the tally of checks
# and the run of format_convert.
import subprocess
import sys

SKIP = 77


def networkx():
    """NetworkX, or exit with the skip code when this Python has none."""
    try:
        import networkx as nx
    except ImportError:
        print("networkx is not installed for", sys.executable, "- skipping")
        sys.exit(SKIP)
    return nx


class Checks:
    """Counts checks and keeps the messages of those that failed."""

    def __init__(self):
        self.count = 0
        self.failures = []

    def __call__(self, condition, message):
        self.count += 1
        if not condition:
            self.failures.append(message)

    def finish(self, label):
        """Prints the failures and the closing tally, and exits 1 on any failure."""
        for failure in self.failures:
            print("FAIL:", failure)
        print(f"{label}: {self.count - len(self.failures)} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)


def converter(convert, fmt):
    """A run(source, target, *crossing) that converts one file in `fmt` and returns the summary
    line; exits when the converter fails."""

    def run(source, target, *crossing):
        done = subprocess.run([convert, fmt, source, target, *map(str, crossing)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{convert} failed on {source}: {done.stderr.strip()}")
        return done.stdout.strip()

    return run
