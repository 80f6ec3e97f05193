"""The type stubs describe what the module has: the same names, methods and parameters."""

import ast
import inspect
import pathlib
import re

import pstf
import pstf._pstf
import pstf.dask

PACKAGE = pathlib.Path(pstf.__file__).parent


def stub(name):
    return ast.parse((PACKAGE / name).read_text())


def stub_functions(tree):
    return {
        n.name: [a.arg for a in n.args.args + n.args.kwonlyargs]
        for n in tree.body
        if isinstance(n, ast.FunctionDef)
    }


def stub_classes(tree):
    return {
        n.name: {m.name for m in n.body if isinstance(m, ast.FunctionDef)}
        for n in tree.body
        if isinstance(n, ast.ClassDef) and not n.name.startswith("_")
    }


def stub_aliases(tree):
    """Type aliases: names for annotations only, with nothing behind them at run time."""
    return {t.id for n in tree.body if isinstance(n, ast.Assign) for t in n.targets}


def runtime_parameters(function):
    try:
        return list(inspect.signature(function).parameters)
    except ValueError:
        # An extension function: its signature is the first line of its docstring.
        first = function.__doc__.splitlines()[0]
        inside = first[first.index("(") + 1 : first.rindex(")")]
        return [p for p in re.findall(r"(\w+):", inside)]


def test_extension_stub_matches_the_extension():
    tree = stub("_pstf.pyi")
    public = {n for n in dir(pstf._pstf) if not n.startswith("_")}
    functions, classes = stub_functions(tree), stub_classes(tree)
    assert public == set(functions) | set(classes)
    for name, params in functions.items():
        assert runtime_parameters(getattr(pstf._pstf, name)) == params, name
    for name, members in classes.items():
        runtime = {m for m in vars(getattr(pstf._pstf, name)) if not m.startswith("__")}
        declared = {m for m in members if not m.startswith("__")}
        assert declared == runtime, name


def test_package_stubs_match_the_package():
    tree = stub("__init__.pyi")
    exported = {
        alias.asname or alias.name
        for n in tree.body
        if isinstance(n, ast.ImportFrom)
        for alias in n.names
        if alias.asname
    }
    exported -= stub_aliases(stub("_pstf.pyi"))
    assert exported | set(stub_functions(tree)) | set(stub_classes(tree)) == set(pstf.__all__)
    dask_functions = stub_functions(stub("dask.pyi"))
    assert set(dask_functions) == set(pstf.dask.__all__)
    for name, params in dask_functions.items():
        assert runtime_parameters(getattr(pstf.dask, name)) == params, name


def test_everything_public_has_a_docstring():
    for owner in (pstf, pstf.dask):
        for name in owner.__all__:
            assert getattr(owner, name).__doc__, name
