#!/usr/bin/env bash
# Builds avrdude.exe for 64-bit Windows from Debian's own avrdude source
# package, for the suites this machine's apt sources name:
#
#   build-avrdude.sh WORK_DIR TOOLCHAIN_FILE PATCH OUT_DIR
#
# - a private source list: every "deb" entry of /etc/apt/sources.list and
#   /etc/apt/sources.list.d/*.list|*.sources as "deb-src" (same URIs, suites,
#   components and keyring); apt's lists, cache and lock live in WORK_DIR/apt,
#   nothing of the system's apt configuration or state is changed;
# - apt-get source --download-only avrdude, dpkg-source -x (Debian's patches
#   apply), then PATCH (the project's own) with patch -p1;
# - a cross-build with TOOLCHAIN_FILE (CMake), in WORK_DIR/<sha256 of the .dsc>:
#   a source package that was built once is not built again.
#
# OUT_DIR receives avrdude.exe, avrdude.conf, avrdude-version.txt and
# source/ (the .dsc, the Debian tarballs, PATCH and avrdude's licence COPYING),
# which the installer carries. Exits non-zero with a message on stderr
# when the fetch or the build fails.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: build-avrdude.sh WORK_DIR TOOLCHAIN_FILE PATCH OUT_DIR" >&2
  exit 2
fi
work=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
patch_file=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
out=$(mkdir -p "$4" && cd "$4" && pwd)

die() {
  echo "avrdude for Windows: $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && tail -n 30 "$2" >&2
  exit 1
}
for tool in apt-get dpkg-source patch cmake bison flex sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is missing (Debian: apt-get install dpkg-dev patch cmake bison flex)"
done

# The private apt: sources, lists, cache, no lock on the system's state.
apt_dir="$work/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
to_deb_src_lines() {  # one-line format: "deb [options] URI SUITE COMPONENT..."
  sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$1"
}
to_deb_src_stanzas() {  # deb822 format: stanzas whose Types name deb, as deb-src
  awk '
    function flush() {
      if (stanza != "" && has_deb) printf "Types: deb-src\n%s\n", stanza
      stanza = ""; has_deb = 0; in_types = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ {
      n = split(substr($0, 7), t, /[[:space:]]+/)
      for (i = 1; i <= n; i++) if (t[i] == "deb") has_deb = 1
      next
    }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$1"
}
[ -f /etc/apt/sources.list ] && to_deb_src_lines /etc/apt/sources.list >>"$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && to_deb_src_lines "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && to_deb_src_stanzas "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
grep -rqE '^(deb-src|Types: deb-src)' "$apt_dir/sources.list" "$apt_dir/sources.list.d" \
  || die "no deb entry in /etc/apt/sources.list or /etc/apt/sources.list.d/ to fetch avrdude's source from"

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
# A third-party source without source packages fails its part of the update;
# what counts is whether avrdude's source is found afterwards.
apt-get "${apt_options[@]}" -q update >"$apt_dir/update.log" 2>&1 || true
fetch="$work/fetch"
rm -rf "$fetch" && mkdir -p "$fetch"
(cd "$fetch" && apt-get "${apt_options[@]}" -q source --download-only avrdude) >"$apt_dir/source.log" 2>&1 \
  || { cat "$apt_dir/update.log" >>"$apt_dir/source.log"; die "could not fetch Debian's avrdude source package" "$apt_dir/source.log"; }
dsc=$(ls "$fetch"/avrdude_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || die "apt-get source fetched no avrdude_*.dsc" "$apt_dir/source.log"

key=$(sha256sum "$dsc" | cut -d' ' -f1)
patch_key=$(sha256sum "$patch_file" | cut -d' ' -f1)
build="$work/$key"
if [ ! -f "$build/done" ] || [ "$(cat "$build/done")" != "$patch_key" ]; then
  rm -rf "$build" && mkdir -p "$build"
  dpkg-source --no-check -x "$dsc" "$build/src" >"$build/unpack.log" 2>&1 \
    || die "dpkg-source -x $(basename "$dsc") failed" "$build/unpack.log"
  (cd "$build/src" && patch -p1 --forward <"$patch_file") >"$build/patch.log" 2>&1 \
    || die "$(basename "$patch_file") does not apply to $(basename "$dsc")" "$build/patch.log"
  # No LAUNCHER variables from the caller's environment: avrdude is built once.
  (env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
     cmake -S "$build/src" -B "$build/obj" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
     && cmake --build "$build/obj" -j"${AVRDUDE_JOBS:-3}") >"$build/build.log" 2>&1 \
    || die "the cross-build of $(basename "$dsc") failed (log: $build/build.log)" "$build/build.log"
  [ -f "$build/obj/src/avrdude.exe" ] && [ -f "$build/obj/src/avrdude.conf" ] \
    || die "the build of $(basename "$dsc") left no avrdude.exe and avrdude.conf" "$build/build.log"
  echo "$patch_key" >"$build/done"
fi

version=$(basename "$dsc" .dsc)
version=${version#avrdude_}
rm -rf "$out/source"
mkdir -p "$out/source"
cp "$build/obj/src/avrdude.exe" "$build/obj/src/avrdude.conf" "$out/"
cp "$fetch"/avrdude_* "$out/source/"
cp "$patch_file" "$out/source/"
cp "$build/src/COPYING" "$out/source/COPYING"
echo "$version" >"$out/avrdude-version.txt"
echo "avrdude for Windows: avrdude.exe $version from $(basename "$dsc") (sha256 $key)"
