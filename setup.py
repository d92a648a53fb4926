"""Builds the wheel of the module voredede (see pyproject.toml).

CMake builds libtrobix.so and the module alone (no test), and the wheel holds
the module with libtrobix.so.MAJOR beside it, which the module finds through
its rpath $ORIGIN, the type stub voredede.pyi and py.typed. The build is the
normal build of the project (RelWithDebInfo at -O2 with line tables), so a
compiler cache shared with a normal build serves it.

TROBIX_BUILD_DIR chooses the CMake build folder (default build-wheel, beside
this file); TROBIX_CMAKE_ARGS adds options to its configure (split as a shell
would).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_FOLDER = os.path.join("src", "Interfaces", "PythonDBAPI")
BUILD = os.path.join(HERE, os.environ.get("TROBIX_BUILD_DIR", "build-wheel"))


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(trobix VERSION ([0-9]+\.[0-9]+\.[0-9]+)", f.read(), re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt: no project(trobix VERSION x.y.z)")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = BUILD
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                     "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG",
                     "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("TROBIX_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "voredede"], check=True)

        built = os.path.join(build, MODULE_FOLDER)
        module = self.get_ext_filename(ext.name)
        libraries = [name for name in os.listdir(built) if re.fullmatch(r"libtrobix\.so\.[0-9]+", name)]
        if len(libraries) != 1:
            raise RuntimeError("%s: expected one libtrobix.so.MAJOR, found %s" % (built, libraries))
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        for name in [module, libraries[0], "voredede.pyi", "py.typed"]:
            shutil.copyfile(os.path.join(built, name), os.path.join(target, name))
            shutil.copymode(os.path.join(built, name), os.path.join(target, name))


setup(
    version=version(),
    ext_modules=[Extension("voredede", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own staging (build/lib.*, build/bdist.*) goes beside the
    # CMake build of the wheel, not into build/, the project's build folder.
    options={"build": {"build_base": os.path.join(BUILD, "setuptools")}},
    # The module is the extension alone: no Python package of this tree
    # (tests, tools) goes into the wheel.
    packages=[],
    py_modules=[],
)
