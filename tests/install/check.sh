#!/usr/bin/env bash
# Installs the project from a copy of its checked-in files (what a clean
# clone holds) as its users do, and uses each install:
#   1. a venv's pip builds and installs the wheel (and python3 -m build makes
#      one); the guide's first example runs in the venv against the wheel's
#      command trobix-testserver;
#   2. cmake --install puts the library, headers, CMake package, trobix.pc
#      and trobix-testserver under a prefix, and the native sample is built
#      against it both with find_package and with pkg-config, and runs
#      against that server;
#   3. cpack -G DEB makes the four Debian packages, whose control data and
#      contents are checked, and whose server starts as the guide says.
# The installs and packages are made under umask 000: their folders must be
# 0755 all the same. Every shipped library, module and program is checked
# for what a Debian package needs (shipped_elf): no private C library
# symbol, hardened when the build is (BIND_NOW and RELRO, stack protector,
# checked C library calls), no path of the build tree, and the wheel's module finds only what
# lies beside it.
# The build is the normal build's (same flags, compiler cache keyed on the
# copy's root), of what ships alone (-DTROBIX_TESTS=OFF): the library, the
# module and the test server, from the cache.
#
#   tests/install/check.sh [WORK]
# WORK (default a new temporary folder, removed on success) holds the copy
# and the installs.
set -euo pipefail
TREE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=${1:-$(mktemp -d)}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
VERSION=$(sed -n 's/^project(trobix VERSION \([0-9.]*\).*/\1/p' "$TREE/CMakeLists.txt")
MAJOR=${VERSION%%.*}
MULTIARCH=$(gcc -print-multiarch)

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
# As a packager builds: the compiler's date and time are the commit's (the
# copy is no git checkout, where setup.py would find them itself).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$TREE" log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi
unset LD_LIBRARY_PATH PYTHONPATH
cd "$SRC"

step "wheel: pip install --no-build-isolation . in a venv"
# Debian's pip, setuptools and wheel do the work from the system's site (a
# venv's own copy of pip would take seconds to set up).
/usr/bin/python3 -m venv --system-site-packages --without-pip "$WORK/venv"
export TROBIX_BUILD_DIR=build-wheel TROBIX_CMAKE_ARGS=-DTROBIX_WERROR=ON
"$WORK/venv/bin/python" -m pip install -q --no-build-isolation --no-index .
# Only what ships was built: no test, benchmark or sample.
built=$(find build-wheel -type f -perm -u+x \( -name '*_test' -o -name '*_bench' -o -name '*sample*' \) | head -3)
[ -z "$built" ] || fail "the wheel's build made more than ships: $built"
step "wheel: python3 -m build --wheel --no-isolation"
# Under umask 000, as a careless build host has it: the wheel's entries are
# 0755 (programs) and 0644 (the rest) all the same.
(umask 000 && "$WORK/venv/bin/python" -m build --wheel --no-isolation --outdir "$WORK/dist" . >"$WORK/build-wheel.log" 2>&1) ||
  { cat "$WORK/build-wheel.log"; fail "python3 -m build"; }
# The module's file name, as the interpreter the packages are for names it.
MODULE=voredede$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
# The wheel holds these and its metadata, nothing else of the tree.
# The wheel holds these and its metadata, nothing else of the tree; the
# server is a command (no py.typed: the module is no package).
/usr/bin/python3 - "$WORK"/dist/voredede-"$VERSION"-*.whl "$MAJOR" "$MODULE" "$VERSION" <<'PY'
import sys, zipfile
names = {name for name in zipfile.ZipFile(sys.argv[1]).namelist() if not name.startswith("voredede-%s.dist-info/" % sys.argv[4])}
want = {sys.argv[3], "libtrobix.so." + sys.argv[2], "voredede.pyi",
        "voredede-%s.data/scripts/trobix-testserver" % sys.argv[4]}
assert names == want, "the wheel holds %s, not %s" % (sorted(names), sorted(want))
programs = {sys.argv[3], "libtrobix.so." + sys.argv[2], "voredede-%s.data/scripts/trobix-testserver" % sys.argv[4]}
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    mode = (info.external_attr >> 16) & 0o7777
    # RECORD is written by the wheel tool itself, at 0664 whatever the umask.
    expected = 0o755 if info.filename in programs else 0o664 if info.filename.endswith("/RECORD") else 0o644
    assert mode == expected, "the wheel's %s has mode %o, not %o" % (info.filename, mode, expected)
PY
mkdir -p "$WORK/wheel" && (cd "$WORK/wheel" && /usr/bin/python3 -m zipfile -e "$WORK"/dist/voredede-"$VERSION"-*.whl .)

# Whether the build hardens what it makes (-DTROBIX_HARDEN, CMakeLists.txt).
HARDENED=$(sed -n 's/^TROBIX_HARDEN:BOOL=//p' build-wheel/CMakeCache.txt)
# all_fortified: every source the wheel's build compiled outside the tests
# has _FORTIFY_SOURCE among its flags.
all_fortified() {
  /usr/bin/python3 - build-wheel/compile_commands.json <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
shipped = [e for e in entries if "/src/" in e["file"] and not e["file"].endswith("_test.cpp")]
sys.exit(0 if shipped and all("_FORTIFY_SOURCE" in e.get("command", " ".join(e.get("arguments", [])))
                              for e in shipped) else 1)
PY
}
# shipped_elf <file> <what>: the checks every shipped binary passes.
shipped_elf() {
  local file=$1 what=$2 dynamic symbols
  dynamic=$(readelf -dW "$file")
  symbols=$(objdump -T "$file")
  ! grep -q GLIBC_PRIVATE <<<"$symbols" || fail "$what uses private C library symbols: $(grep GLIBC_PRIVATE <<<"$symbols")"
  if [ "$HARDENED" = ON ]; then
    grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$what is not linked with -z now"
    readelf -lW "$file" | grep -q GNU_RELRO || fail "$what has no RELRO segment"
    grep -q ' __stack_chk_fail$' <<<"$symbols" || fail "$what has no stack protector"
    local checked
    checked=$(grep -E ' __[a-z0-9_]+_chk$' <<<"$symbols" | grep -v ' __stack_chk_fail$' || true)
    # A binary whose every checkable call has a size known only at run time
    # holds no checked call; then the flags it was compiled with are the
    # evidence: every shipped source of the wheel's build has _FORTIFY_SOURCE.
    [ -n "$checked" ] || all_fortified || fail "$what calls no checked C library function (_FORTIFY_SOURCE)"
  fi
  if grep -aFq -e "$SRC" -e "$TREE" -e "$WORK" "$file"; then
    fail "$what holds paths of the build: $(grep -aoF -e "$SRC" -e "$TREE" -e "$WORK" "$file" | sort | uniq -c | head -3)"
  fi
}
shipped_elf "$WORK/wheel/libtrobix.so.$MAJOR" "the wheel's libtrobix.so.$MAJOR"
# The library's build stamp (the trace file's header) is the time
# SOURCE_DATE_EPOCH names, not the build's: two builds ship the same bytes.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  stamp=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%b %e %Y')
  clock=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%H:%M:%S')
  grep -aqF "$stamp" "$WORK/wheel/libtrobix.so.$MAJOR" && grep -aqF "$clock" "$WORK/wheel/libtrobix.so.$MAJOR" ||
    fail "the wheel's libtrobix.so.$MAJOR is not stamped $stamp $clock (SOURCE_DATE_EPOCH)"
fi
shipped_elf "$WORK/wheel/$MODULE" "the wheel's module"
shipped_elf "$WORK/wheel/voredede-$VERSION.data/scripts/trobix-testserver" "the wheel's trobix-testserver"
# The wheel may be installed into a folder others can write to (pip
# --target): its module looks for libraries beside itself and nowhere else.
runpath=$(readelf -dW "$WORK/wheel/$MODULE" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "the wheel's module has the run path '$runpath', not \$ORIGIN"
! readelf -dW "$WORK/wheel/libtrobix.so.$MAJOR" | grep -Eq 'RUNPATH|RPATH' || fail "the wheel's library has a run path"
# The venv's command trobix-testserver serves the guide's first example.
[ -x "$WORK/venv/bin/trobix-testserver" ] || fail "pip installed no trobix-testserver in $WORK/venv/bin"
(cd "$WORK" && PATH="$WORK/venv/bin:$PATH" "$WORK/venv/bin/python" "$SRC/tests/install/first_example.py" "$SRC" \
  trobix-testserver "$VERSION")

step "native: cmake --install, then find_package and pkg-config"
PREFIX="$WORK/prefix"
(umask 000 && cmake --install build-wheel --prefix "$PREFIX" >/dev/null)
# find_package runs what lies in these folders: nobody else may write there.
loose=$(find "$PREFIX" -type d ! -perm 0755 | head -3)
[ -z "$loose" ] || fail "cmake --install under umask 000 made folders other than 0755: $loose"
LIBDIR="$PREFIX/lib/$MULTIARCH"
LIB="$LIBDIR/libtrobix.so.$VERSION"
[ -f "$LIB" ] || fail "no $LIB (the multiarch library folder)"
shipped_elf "$LIB" "the installed libtrobix.so"
shipped_elf "$PREFIX/lib/python3/dist-packages/$MODULE" "the installed module"
shipped_elf "$PREFIX/bin/trobix-testserver" "the installed trobix-testserver"
[[ "$(readelf -d "$LIB")" == *"Library soname: [libtrobix.so.$MAJOR]"* ]] || fail "SONAME of $LIB is not libtrobix.so.$MAJOR"
[ "$(readlink "$LIBDIR/libtrobix.so.$MAJOR")" = "libtrobix.so.$VERSION" ] || fail "no link libtrobix.so.$MAJOR"
[ "$(readlink "$LIBDIR/libtrobix.so")" = "libtrobix.so.$MAJOR" ] || fail "no link libtrobix.so"
for header in TROBIX.hpp TROBIX_Types.hpp TROBIX_Version.hpp; do
  [ -f "$PREFIX/include/$header" ] || fail "include/$header not installed"
done
# The module cmake --install put beside them finds the installed library.
(cd "$WORK" && PYTHONPATH="$PREFIX/lib/python3/dist-packages" /usr/bin/python3 \
  "$SRC/tests/install/first_example.py" "$SRC" "$PREFIX/bin/trobix-testserver" "$VERSION" "$LIBDIR")
run_sample() {  # run_sample <executable>: against a test server of its own
  local out
  out=$(TROBIX_TESTSERVER="$PREFIX/bin/trobix-testserver" /usr/bin/python3 "$SRC/tests/python/testserver.py" -- "$1") ||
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
# Plain folders of the prefix, as a user's compiler and linker show them.
flags=$(pkg-config --cflags --libs trobix)
flags=${flags% }  # pkg-config ends its line with a blank
[ "$flags" = "-I$PREFIX/include -L$LIBDIR -ltrobix" ] ||
  fail "trobix.pc gives '$flags', not '-I$PREFIX/include -L$LIBDIR -ltrobix'"
# A relative prefix is the folder the install ran in, named whole: pkg-config
# reads the file from anywhere.
(cd "$WORK" && cmake --install "$SRC/build-wheel" --prefix rel-inst/ --component dev >/dev/null)
grep -qx "prefix=$WORK/rel-inst" "$WORK/rel-inst/lib/$MULTIARCH/pkgconfig/trobix.pc" ||
  fail "an install to rel-inst/ writes $(head -1 "$WORK/rel-inst/lib/$MULTIARCH/pkgconfig/trobix.pc"), not prefix=$WORK/rel-inst"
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
(umask 000 && cd build-wheel && cpack -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log"; fail "cpack"; }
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
# A plain lowest C library version (no upper bound: no private symbol).
check_deb "libtrobix$MAJOR" "Depends: .*libc6 (>= [0-9.]*)" "lib/$MULTIARCH/libtrobix.so.$VERSION" \
  "lib/$MULTIARCH/libtrobix.so.$MAJOR"
! dpkg-deb -f "$WORK/deb/libtrobix${MAJOR}_${VERSION}_$ARCH.deb" Depends | grep -q 'libc6 (<<' ||
  fail "libtrobix$MAJOR depends on a C library below a version"
check_deb libtrobix-dev "Depends: libtrobix$MAJOR (= $VERSION)" "lib/$MULTIARCH/libtrobix.so" include/TROBIX.hpp \
  include/TROBIX_Types.hpp include/TROBIX_Version.hpp "lib/$MULTIARCH/cmake/trobix/trobixConfig.cmake" \
  "lib/$MULTIARCH/cmake/trobix/trobixConfigVersion.cmake" "lib/$MULTIARCH/cmake/trobix/trobixTargets.cmake" \
  "lib/$MULTIARCH/cmake/trobix/trobixTargets-relwithdebinfo.cmake" "lib/$MULTIARCH/pkgconfig/trobix.pc"
check_deb python3-voredede "Depends: libtrobix$MAJOR (= $VERSION), python3" \
  "lib/python3/dist-packages/$MODULE" lib/python3/dist-packages/voredede.pyi
check_deb trobix-testserver "Depends: .*libsqlite3" bin/trobix-testserver
# dpkg makes the folders as the packages hold them.
for deb in "$WORK"/deb/*.deb; do
  loose=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' | head -3)
  [ -z "$loose" ] || fail "$(basename "$deb") made under umask 000 holds folders other than 0755: $loose"
  dpkg-deb -x "$deb" "$WORK/root"
done
shipped_elf "$WORK/root/usr/lib/$MULTIARCH/libtrobix.so.$VERSION" "libtrobix$MAJOR's library"
grep -qx 'prefix=/usr' "$WORK/root/usr/lib/$MULTIARCH/pkgconfig/trobix.pc" ||
  fail "libtrobix-dev's trobix.pc names another prefix than /usr: $(head -1 "$WORK/root/usr/lib/$MULTIARCH/pkgconfig/trobix.pc")"
shipped_elf "$WORK/root/usr/lib/python3/dist-packages/$MODULE" "python3-voredede's module"
shipped_elf "$WORK/root/usr/bin/trobix-testserver" "trobix-testserver's program"
# The packaged server serves the guide's first example (the module of the
# wheel's venv: the packages are not installed on this machine).
(cd "$WORK" && "$WORK/venv/bin/python" "$SRC/tests/install/first_example.py" "$SRC" \
  "$WORK/root/usr/bin/trobix-testserver" "$VERSION")
step "all installs work"
[ $# -ge 1 ] || rm -rf "$WORK"
