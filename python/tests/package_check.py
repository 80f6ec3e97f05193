"""The package as a Python user installs it, offline, from the project's root: `pip install` into a
fresh virtualenv, or a wheel made by `python3 -m build` (its source distribution first, the wheel
built from that) installed into another. Each is imported from outside the source tree, must be
the installed copy with its own filter, and must read an example as the tool reads it.

Usage: package_check.py pip|wheel ROOT SCRATCH VERSION PSTFDUMP EXAMPLE
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

how, root, scratch, version, pstfdump, example = sys.argv[1:7]
root, scratch = pathlib.Path(root), pathlib.Path(scratch)
shutil.rmtree(scratch, ignore_errors=True)
scratch.mkdir(parents=True)
venv = scratch / "venv"
# No index: nothing may come from the network.
offline = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
for name in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV"):
    offline.pop(name, None)


def run(*command, **options):
    print("+", " ".join(map(str, command)), flush=True)
    subprocess.run([str(c) for c in command], check=True, env=offline, **options)


problems = []
if how == "pip":
    # Debian's setuptools, wheel and pybind11 are what the build uses: the virtualenv sees them.
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    run(venv / "bin" / "python", "-m", "pip", "install", "--no-build-isolation", root)
else:
    dist = scratch / "dist"
    run(sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, root)
    wheels = sorted(dist.glob("*.whl"))
    sdists = sorted(dist.glob("*.tar.gz"))
    if len(wheels) != 1 or len(sdists) != 1:
        sys.exit(f"expected one wheel and one sdist in {dist}: {os.listdir(dist)}")
    with zipfile.ZipFile(wheels[0]) as w:
        held = {pathlib.PurePath(n).name for n in w.namelist() if n.startswith("pstf/")}
    for needed in ("__init__.py", "dask.py", "py.typed", "libtq_pstf.so", "libtq_core.so",
                   "libtq_util.so"):
        if needed not in held:
            problems.append(f"the wheel lacks pstf/{needed}")
    if not any(n.startswith("_pstf.") and n.endswith(".so") for n in held):
        problems.append("the wheel lacks the extension")
    # A wheel needs nothing of the system's packages: a bare virtualenv takes it.
    run(sys.executable, "-m", "venv", venv)
    run(venv / "bin" / "python", "-m", "pip", "install", wheels[0])

PROBE = """
import importlib.metadata, json, sys
import pstf
doc = pstf.read(sys.argv[1])
print(json.dumps({"module": pstf.__file__, "filter": pstf.filter_info()["path"],
                  "version": pstf.__version__,
                  "distribution": importlib.metadata.version("pstf"),
                  "doc": doc.to_dict()}))
"""
# From a directory with no pstf in it: only the installed package can be found.
away = scratch / "elsewhere"
away.mkdir()
seen = json.loads(subprocess.run([venv / "bin" / "python", "-c", PROBE, example], cwd=away,
                                 check=True, capture_output=True, text=True, env=offline).stdout)
site = pathlib.Path(seen["module"]).resolve().parent
tool = json.loads(subprocess.run([pstfdump, "--format", "json", example], check=True,
                                 capture_output=True, text=True).stdout)

if venv.resolve() not in site.parents:
    problems.append(f"module imported from {seen['module']}, not from the virtualenv")
if pathlib.Path(seen["filter"]).resolve().parent != site:
    problems.append(f"filter loaded from {seen['filter']}, not from beside the module")
if not seen["version"] == seen["distribution"] == version:
    problems.append(f"versions {seen['version']} (module), {seen['distribution']} "
                    f"(distribution), {version} (project)")
for key in ("fields", "body", "counts", "notes", "bytes"):
    if seen["doc"][key] != tool[key]:
        problems.append(f"{key} of {example} differ from pstfdump's")
if not seen["doc"]["fields"]:
    problems.append("no fields read from " + example)
runpath = subprocess.run([sys.executable, root / "tests" / "interface_guard" / "check_runpath.py",
                          "--installed", site], capture_output=True, text=True)
if runpath.returncode != 0:
    problems.append("search paths: " + runpath.stdout + runpath.stderr)
if problems:
    sys.exit("\n".join(problems))
print(f"{how}: installed package ok:", seen["module"], seen["filter"], seen["version"])
