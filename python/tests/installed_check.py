"""The module as `cmake --install` lays it out: installed with the filter into a scratch prefix,
imported from there by the interpreter it was built for, it finds the installed filter.

Usage: installed_check.py BUILD_DIR PREFIX PACKAGE_DIR EXAMPLE
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys

build, prefix, package_dir, example = sys.argv[1:5]
shutil.rmtree(prefix, ignore_errors=True)
for component in ("python", "filter", "standin"):
    subprocess.run(
        ["cmake", "--install", build, "--prefix", prefix, "--component", component],
        check=True,
        stdout=subprocess.DEVNULL,
    )

probe = """
import json, sys, pstf
doc = pstf.read(sys.argv[1])
print(json.dumps({"module": pstf.__file__, "filter": pstf.filter_info()["path"],
                  "fields": len(doc.fields)}))
"""
site = pathlib.Path(prefix, package_dir)
env = dict(os.environ, PYTHONPATH=str(site))
out = subprocess.run(
    [sys.executable, "-c", probe, example], check=True, capture_output=True, text=True, env=env
).stdout
seen = json.loads(out)
root = os.path.realpath(prefix) + os.sep
problems = []
if not os.path.realpath(seen["module"]).startswith(str(site.resolve())):
    problems.append("module imported from %s, not the install" % seen["module"])
if not os.path.realpath(seen["filter"]).startswith(root):
    problems.append("filter loaded from %s, not the install" % seen["filter"])
if seen["fields"] == 0:
    problems.append("no fields read from " + example)
if problems:
    sys.exit("\n".join(problems))
print("installed module ok:", seen)
