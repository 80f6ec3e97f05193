"""The pstf package's build: its extension, the filter it loads and the stand-in host libraries
that both need, made by the project's own CMake build (a Release build of those targets alone)
and installed into the package beside the Python files, where the module looks first.

The version is project(VERSION) in CMakeLists.txt, the one the module reports as __version__.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# What the package holds beside its Python files: the extension and the libraries it loads.
TARGETS = ["pstf_python", "tq_pstf", "tq_core", "tq_util"]
COMPONENTS = ["python", "filter", "standin"]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*tq_pstf\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt has no project(tq_pstf VERSION ...)")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the one extension with CMake instead of compiling sources itself."""

    def build_extension(self, ext):
        try:
            import pybind11  # noqa: F401  (CMake asks it where its files are)
        except ImportError:
            raise RuntimeError(
                f"pybind11 cannot be imported by {sys.executable}, which builds the module: make "
                "the virtualenv with Debian's interpreter, `/usr/bin/python3 -m venv "
                "--system-site-packages` (python3-pybind11, scripts/deps.sh), or install pybind11 "
                "into it") from None
        temp = pathlib.Path(self.build_temp).resolve()
        tree, stage = temp / "cmake", temp / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(tree),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPSTF_BUILD_PYTHON=ON", "-DPSTF_BUILD_TESTS=OFF", "-DPSTF_BUILD_FUZZ=OFF",
            "-DPSTF_BUILD_BENCH=OFF",
            # The interpreter that runs this build is the one the module is for.
            f"-DPython3_EXECUTABLE={sys.executable}",
            # Everything in one directory of the package: the module finds the filter beside it,
            # and the filter its host libraries.
            f"-DCMAKE_INSTALL_PREFIX={stage}", "-DPSTF_PYTHON_INSTALL_DIR=package",
            "-DCMAKE_INSTALL_LIBDIR=package/pstf", "-DPSTF_PYTHON_BESIDE=ON",
        ]
        if shutil.which("ninja") and not (tree / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        self.spawn(configure)
        build = ["cmake", "--build", str(tree), "--target", *TARGETS]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(len(os.sched_getaffinity(0)))]
        self.spawn(build)
        for component in COMPONENTS:
            self.spawn(["cmake", "--install", str(tree), "--component", component])
        # The Python files come from the source tree, as setuptools copies them; only what the
        # build made is taken from the install.
        made = stage / "package" / "pstf"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        for path in sorted(made.iterdir()):
            if path.name.endswith(".so"):
                shutil.copy2(path, target / path.name)


# Relative to where the build runs: the project's root, or an unpacked source distribution.
BUILD_BASE = "build/python-package"
os.makedirs(BUILD_BASE, exist_ok=True)

setup(
    version=project_version(),
    ext_modules=[Extension("pstf._pstf", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake presets' trees, never in the sources.
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
