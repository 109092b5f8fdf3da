# SPDX-License-Identifier: MIT
# What pytest gives the end-to-end tests: a harness.Run per test, whose checks must all have
# passed when the test ends, and exit status 77 (CTest's skip) for a run in which every test
# was skipped.
import pytest

import harness

SKIP = 77


@pytest.fixture
def run():
    """A Run with its scratch folder; a test whose checks failed fails even if it did not call
    run.finish() itself."""
    r = harness.Run()
    yield r
    r.remove()
    if r.failed and not r.finished:
        pytest.fail("checks failed: " + "; ".join(r.failed), pytrace=False)


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if (exitstatus == 0 and reporter is not None and reporter.stats.get("skipped")
            and not reporter.stats.get("passed")):
        session.exitstatus = SKIP
