# SPDX-License-Identifier: MIT
# What the NetworkX interop checks share, on pytest: NetworkX (a skip when this Python has none),
# the tally of checks, a scratch folder and the run of format_convert (CROSSWEAVE_FORMAT_CONVERT,
# as CTest sets it).
import os
import subprocess

import pytest

SKIP = 77


class Checks:
    """Counts checks and keeps the messages of those that failed: a test tells every check that
    failed, and finish() fails it if any did."""

    def __init__(self):
        self.count = 0
        self.failures = []
        self.finished = False

    def __call__(self, condition, message):
        self.count += 1
        if not condition:
            self.failures.append(message)

    def finish(self, label):
        """Prints the failures and the closing tally, and fails the test on any failure."""
        self.finished = True
        for failure in self.failures:
            print("FAIL:", failure)
        print(f"{label}: {self.count - len(self.failures)} passed, {len(self.failures)} failed")
        assert not self.failures, f"{label}: " + "; ".join(self.failures)


@pytest.fixture
def nx():
    """NetworkX, or a skip when this Python has none."""
    return pytest.importorskip("networkx", reason="networkx is not installed (Debian: "
                                                  "python3-networkx)")


@pytest.fixture
def check():
    checks = Checks()
    yield checks
    if checks.failures and not checks.finished:
        pytest.fail("; ".join(checks.failures), pytrace=False)


@pytest.fixture
def workdir(tmp_path):
    return str(tmp_path)


@pytest.fixture
def convert():
    """The format_convert program."""
    path = os.environ.get("CROSSWEAVE_FORMAT_CONVERT")
    if not path:
        pytest.skip("CROSSWEAVE_FORMAT_CONVERT is not set (CTest sets it)")
    return path


def converter(convert, fmt):
    """A run(source, target, *crossing) that converts one file in `fmt` and returns the summary
    line; fails the test when the converter fails."""

    def run(source, target, *crossing):
        done = subprocess.run([convert, fmt, source, target, *map(str, crossing)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            pytest.fail(f"{convert} failed on {source}: {done.stderr.strip()}")
        return done.stdout.strip()

    return run


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if (exitstatus == 0 and reporter is not None and reporter.stats.get("skipped")
            and not reporter.stats.get("passed")):
        session.exitstatus = SKIP
