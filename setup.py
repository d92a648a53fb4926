"""Builds the wheel of the module voredede (see pyproject.toml).

CMake builds what ships alone (-DTROBIX_TESTS=OFF: libtrobix.so, the module
and the loopback test server, no test), and the wheel holds the module with
libtrobix.so.MAJOR beside it, which the module finds through its run path
$ORIGIN (that folder alone: the wheel may lie in a folder others can write
to), the type stub voredede.pyi, and the test server as the command
trobix-testserver. The build is the normal build of the project
(RelWithDebInfo at -O2, hardened as Debian's packages are), so a compiler
cache shared with a normal build serves it; the files are stripped, as
Debian ships them.

TROBIX_BUILD_DIR chooses the CMake build folder (default build-wheel, beside
this file); TROBIX_CMAKE_ARGS adds options to its configure (split as a shell
would).
"""

import os
import re
import shlex
import stat
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
# setuptools has no build_scripts of its own: its distutils' (imported after it).
from distutils.command.build_scripts import build_scripts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# What the wheel holds is installed as it is stored: a builder's umask of 000
# would ship the library, the module and the metadata writable by everyone.
# Every file this build (and setuptools' staging) makes is 0755 or 0644.
os.umask(0o022)
EXECUTABLE = stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH
READABLE = stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP | stat.S_IROTH
MODULE_FOLDER = os.path.join("src", "Interfaces", "PythonDBAPI")
BUILD = os.path.join(HERE, os.environ.get("TROBIX_BUILD_DIR", "build-wheel"))
SERVER = os.path.join("testserver", "trobix_testserver")
SERVER_COMMAND = "trobix-testserver"


def strip(path):
    subprocess.run([shutil.which("strip") or "strip", path], check=True)


def version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(trobix VERSION ([0-9]+\.[0-9]+\.[0-9]+)", f.read(), re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt: no project(trobix VERSION x.y.z)")
    return found.group(1)


def build_environment():
    """The build's environment: the compiler's date and time (the library's
    build stamp) are those of the commit built, as Debian's builds take them
    from SOURCE_DATE_EPOCH, so that two builds of one commit ship the same
    bytes. A SOURCE_DATE_EPOCH of the caller's stands; outside a git
    checkout the build's own time serves."""
    env = dict(os.environ)
    if "SOURCE_DATE_EPOCH" not in env:
        try:
            found = subprocess.run(["git", "-C", HERE, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        except OSError:
            found = None
        if found is not None and found.returncode == 0 and found.stdout.strip().isdigit():
            env["SOURCE_DATE_EPOCH"] = found.stdout.strip()
    return env


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = BUILD
        # The build type and flags are CMakeLists.txt's defaults, those of every shipped form.
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                     "-DPython3_EXECUTABLE=" + sys.executable, "-DTROBIX_TESTS=OFF"]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("TROBIX_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        # The build's own progress goes to the terminal (pip shows it with -v).
        subprocess.run(["cmake", "--build", build, "--target", "voredede", "trobix_testserver"], check=True,
                       env=build_environment())

        built = os.path.join(build, MODULE_FOLDER)
        module = self.get_ext_filename(ext.name)
        libraries = [name for name in os.listdir(built) if re.fullmatch(r"libtrobix\.so\.[0-9]+", name)]
        if len(libraries) != 1:
            raise RuntimeError("%s: expected one libtrobix.so.MAJOR, found %s" % (built, libraries))
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        # The modes are set, not copied: a build folder made under another
        # umask keeps its own.
        for name, mode in [(module, EXECUTABLE), (libraries[0], EXECUTABLE), ("voredede.pyi", READABLE)]:
            shutil.copyfile(os.path.join(built, name), os.path.join(target, name))
            os.chmod(os.path.join(target, name), mode)
        for name in [module, libraries[0]]:
            strip(os.path.join(target, name))
        # The build gave the module the run path of the cmake --install layout too.
        subprocess.run(["cmake", "-DFILE=" + os.path.join(target, module), "-DRUNPATH=$ORIGIN",
                        "-P", os.path.join(HERE, "cmake", "SetRunpath.cmake")], check=True)


class ServerCommand(build_scripts):
    """The test server as the wheel's command trobix-testserver: a program,
    copied as it is (build_scripts reads scripts as Python text)."""

    def copy_scripts(self):
        self.mkpath(self.build_dir)
        made = os.path.join(self.build_dir, SERVER_COMMAND)
        shutil.copyfile(os.path.join(BUILD, SERVER), made)
        strip(made)
        os.chmod(made, EXECUTABLE)
        return [made], [made]


setup(
    version=version(),
    ext_modules=[Extension("voredede", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "build_scripts": ServerCommand},
    # Built by CMakeBuild; ServerCommand installs it under its command name.
    scripts=[os.path.relpath(os.path.join(BUILD, SERVER), HERE)],
    # setuptools' own staging (build/lib.*, build/bdist.*) goes beside the
    # CMake build of the wheel, not into build/, the project's build folder.
    options={"build": {"build_base": os.path.join(BUILD, "setuptools")}},
    # The module is the extension alone: no Python package of this tree
    # (tests, tools) goes into the wheel.
    packages=[],
    py_modules=[],
)
