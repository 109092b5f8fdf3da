# SPDX-License-Identifier: MIT
"""Builds the Python package crossweave: CMake builds the extension, the plug-in and the
libraries they load, and installs them inside the package (the libraries under
crossweave/lib, the plug-in under crossweave/lib/brimel/plugins), where the extension finds them
relative to its own file. The version is the project's, read from CMakeLists.txt.

CROSSWEAVE_CMAKE_ARGS adds arguments to CMake's configuration (e.g. -DCMAKE_BUILD_TYPE=Debug);
CROSSWEAVE_BUILD_JOBS sets the build's parallel jobs (default: the processors, at most 8)."""

import os
import re
import shlex
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build import build
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*Crossweave\s+VERSION\s+([0-9.]+)", f.read())
    if match is None:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


class OwnBuildFolder(build):
    """Keeps setuptools' folders apart from the CMake build folders (build/, build-asan/)."""

    def initialize_options(self):
        super().initialize_options()
        self.build_base = "build-python"


class CMakeBuild(build_ext):
    """Builds and installs the CMake project's runtime and Python parts into the package."""

    def build_extension(self, ext):
        package = os.path.abspath(os.path.dirname(self.get_ext_fullpath(ext.name)))
        stage = os.path.dirname(package)
        cmake_build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CROSSWEAVE_BUILD_JOBS", str(min(8, os.cpu_count() or 1)))
        configure = [
            "cmake", "-S", TOP, "-B", cmake_build,
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DCMAKE_INSTALL_PREFIX={stage}",
            # The libraries and the plug-in inside the package, the package at the top.
            "-DCMAKE_INSTALL_LIBDIR=crossweave/lib",
            f"-DCROSSWEAVE_PYTHON_INSTALL_DIR={stage}",
            "-DCROSSWEAVE_BUILD_TESTS=OFF", "-DCROSSWEAVE_BUILD_BENCHMARKS=OFF",
            "-DCROSSWEAVE_BUILD_APP=OFF", "-DCROSSWEAVE_BUILD_PYTHON=ON",
        ] + shlex.split(os.environ.get("CROSSWEAVE_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", cmake_build, "-j", jobs, "--target",
                        "crossweave-python", "crossweave"], check=True)
        for component in ("runtime", "python"):
            subprocess.run(["cmake", "--install", cmake_build, "--component", component,
                            "--prefix", stage], check=True, stdout=subprocess.DEVNULL)


setup(
    version=project_version(),
    # A placeholder that makes the wheel one of this platform and Python; CMake builds it.
    ext_modules=[Extension("crossweave._crossweave", sources=[])],
    cmdclass={"build": OwnBuildFolder, "build_ext": CMakeBuild},
)
