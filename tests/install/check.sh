#!/usr/bin/env bash
# Installs the project from a copy of its checked-in files (what a clean
# clone holds) as its users do, and uses each install:
#   1. a venv's pip builds and installs the wheel (and python3 -m build makes
#      one); the guide's first example runs in the venv;
#   2. cmake --install puts the library, headers, CMake package and trobix.pc
#      under a prefix, and the native sample is built against it both with
#      find_package and with pkg-config, and runs;
#   3. cpack -G DEB makes the three Debian packages, whose control data and
#      contents are checked.
# The build is the normal build's (same flags, compiler cache keyed on the
# copy's root): only the library and the module are compiled, from the cache.
#
#   tests/install/check.sh TESTSERVER [WORK]
# TESTSERVER is the loopback test server of a normal build; WORK (default a
# new temporary folder, removed on success) holds the copy and the installs.
set -euo pipefail
TREE=$(cd "$(dirname "$0")/../.." && pwd)
SERVER=$(realpath "$1")
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
VERSION=$(sed -n 's/^project(trobix VERSION \([0-9.]*\).*/\1/p' "$TREE/CMakeLists.txt")
MAJOR=${VERSION%%.*}

step() { echo "install: [${SECONDS} s] $*"; }
fail() { echo "install: FAILED: $*" >&2; exit 1; }
# A failed check keeps its copy, build and installs for a look; say where.
trap 'status=$?; [ $status -eq 0 ] || echo "install: stopped ($status); the work is in $WORK" >&2' EXIT

# The tracked files as they are in the working tree.
SRC="$WORK/trobix"
rm -rf "$SRC" && mkdir -p "$SRC"
if git -C "$TREE" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$TREE" ls-files -z | (cd "$TREE" && tar --null -T - -cf -) | tar -xf - -C "$SRC"
else
  (cd "$TREE" && tar --exclude='./build*' --exclude=__pycache__ -cf - .) | tar -xf - -C "$SRC"
fi
export CCACHE_BASEDIR="$SRC" CCACHE_NOHASHDIR=1
unset LD_LIBRARY_PATH PYTHONPATH
cd "$SRC"

step "wheel: pip install --no-build-isolation . in a venv"
# Debian's pip, setuptools and wheel do the work from the system's site (a
# venv's own copy of pip would take seconds to set up).
/usr/bin/python3 -m venv --system-site-packages --without-pip "$WORK/venv"
export TROBIX_BUILD_DIR=build-wheel TROBIX_CMAKE_ARGS=-DTROBIX_WERROR=ON
"$WORK/venv/bin/python" -m pip install -q --no-build-isolation --no-index .
step "wheel: python3 -m build --wheel --no-isolation"
"$WORK/venv/bin/python" -m build --wheel --no-isolation --outdir "$WORK/dist" . >"$WORK/build-wheel.log" 2>&1 ||
  { cat "$WORK/build-wheel.log"; fail "python3 -m build"; }
# The module's file name, as the interpreter the packages are for names it.
MODULE=voredede$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
# The wheel holds these and its metadata, nothing else of the tree.
/usr/bin/python3 - "$WORK"/dist/voredede-"$VERSION"-*.whl "$MAJOR" "$MODULE" <<'PY'
import sys, zipfile
names = {name for name in zipfile.ZipFile(sys.argv[1]).namelist() if not name.startswith("voredede-")}
want = {sys.argv[3], "libtrobix.so." + sys.argv[2], "voredede.pyi", "py.typed"}
assert names == want, "the wheel holds %s, not %s" % (sorted(names), sorted(want))
PY
(cd "$WORK" && "$WORK/venv/bin/python" "$SRC/tests/install/first_example.py" "$SRC" "$SERVER" "$VERSION")

step "native: cmake --install, then find_package and pkg-config"
PREFIX="$WORK/prefix"
cmake --install build-wheel --prefix "$PREFIX" >/dev/null
LIB=$(ls -d "$PREFIX"/lib*/libtrobix.so."$VERSION")
LIBDIR=$(dirname "$LIB")
[[ "$(readelf -d "$LIB")" == *"Library soname: [libtrobix.so.$MAJOR]"* ]] || fail "SONAME of $LIB is not libtrobix.so.$MAJOR"
[ "$(readlink "$LIBDIR/libtrobix.so.$MAJOR")" = "libtrobix.so.$VERSION" ] || fail "no link libtrobix.so.$MAJOR"
[ "$(readlink "$LIBDIR/libtrobix.so")" = "libtrobix.so.$MAJOR" ] || fail "no link libtrobix.so"
for header in TROBIX.hpp TROBIX_Types.hpp TROBIX_Version.hpp; do
  [ -f "$PREFIX/include/$header" ] || fail "include/$header not installed"
done
# The module cmake --install put beside them finds the installed library.
(cd "$WORK" && PYTHONPATH="$(ls -d "$PREFIX"/lib*/python3/dist-packages)" /usr/bin/python3 \
  "$SRC/tests/install/first_example.py" "$SRC" "$SERVER" "$VERSION" "$LIBDIR")
run_sample() {  # run_sample <executable>: against a test server of its own
  local out
  out=$(TROBIX_TESTSERVER="$SERVER" /usr/bin/python3 "$SRC/tests/python/testserver.py" -- "$1") ||
    { echo "$out"; fail "$1 failed"; }
  grep -q "sample: all values matched" <<<"$out" || { echo "$out"; fail "$1 did not match every value"; }
}
cmake -S tests/install/consumer -B build-consumer-cmake -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DSAMPLE="$SRC/samples/native_sample.cpp" >/dev/null
cmake --build build-consumer-cmake >/dev/null
build-consumer-cmake/version_check "$VERSION"
run_sample build-consumer-cmake/native_sample
mkdir -p build-consumer-pc
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
[ "$(pkg-config --modversion trobix)" = "$VERSION" ] || fail "trobix.pc says $(pkg-config --modversion trobix)"
# shellcheck disable=SC2046  # pkg-config's flags are words
g++ -std=c++17 -O1 samples/native_sample.cpp -o build-consumer-pc/native_sample $(pkg-config --cflags --libs trobix) \
  -Wl,-rpath,"$LIBDIR"
run_sample build-consumer-pc/native_sample
# Each installed header compiles alone under a strict project's warnings,
# through pkg-config's -I as a user's build reaches it.
for compiler in g++ clang++; do
  command -v "$compiler" >/dev/null || continue
  extra=(-Wzero-as-null-pointer-constant)
  [ "$compiler" = clang++ ] && extra+=(-Wreserved-identifier)
  for standard in c++17 c++20; do
    for header in TROBIX.hpp TROBIX_Types.hpp TROBIX_Version.hpp; do
      # shellcheck disable=SC2046  # pkg-config's flags are words
      echo "#include \"$header\"" | "$compiler" -std="$standard" -x c++ -fsyntax-only -Wall -Wextra -Wpedantic \
        -Werror "${extra[@]}" $(pkg-config --cflags trobix) - ||
        fail "$header does not compile alone with $compiler -std=$standard under strict warnings"
    done
  done
done
step "native: the sample ran built both ways against $PREFIX; every header compiles alone"

step "Debian packages: cpack -G DEB"
(cd build-wheel && cpack -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; }
ARCH=$(dpkg --print-architecture)
check_deb() {  # check_deb <package> <control line> <path in the package>...: those files and no other
  local deb="$WORK/deb/${1}_${VERSION}_$ARCH.deb" field=$2
  shift 2
  [ -f "$deb" ] || fail "no $(basename "$deb") in $(ls "$WORK/deb")"
  local control contents files want
  control=$(dpkg-deb -I "$deb")
  grep -q "$field" <<<"$control" || { echo "$control"; fail "$(basename "$deb"): no '$field'"; }
  contents=$(dpkg-deb -c "$deb")
  # Files and links, without a link's target: what the package puts down.
  files=$(awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' <<<"$contents" | sort)
  want=$(printf '%s\n' "$@" | sort)
  [ "$files" = "$want" ] || { echo "$contents"; fail "$(basename "$deb") holds other files than: $*"; }
}
check_deb "libtrobix$MAJOR" "Depends: .*libc6" "lib/libtrobix.so.$VERSION" "lib/libtrobix.so.$MAJOR"
check_deb libtrobix-dev "Depends: libtrobix$MAJOR (= $VERSION)" lib/libtrobix.so include/TROBIX.hpp \
  include/TROBIX_Types.hpp include/TROBIX_Version.hpp lib/cmake/trobix/trobixConfig.cmake \
  lib/cmake/trobix/trobixConfigVersion.cmake lib/cmake/trobix/trobixTargets.cmake \
  lib/cmake/trobix/trobixTargets-relwithdebinfo.cmake lib/pkgconfig/trobix.pc
check_deb python3-voredede "Depends: libtrobix$MAJOR (= $VERSION), python3" \
  "lib/python3/dist-packages/$MODULE" lib/python3/dist-packages/voredede.pyi lib/python3/dist-packages/py.typed
step "all installs work"
[ $# -ge 2 ] || rm -rf "$WORK"
