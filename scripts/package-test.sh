#!/usr/bin/env bash
# Builds the two Debian packages (qv7flash-cli and qv7flash), checks them
# with lintian, installs them with apt-get, tries the installed programs as
# an ordinary user made for the test (--version, demo-release, a virtual-board
# update, backup, backups, restore-settings, a port the user may not open)
# and removes them again. Needs root (or sudo); installs what it needs to
# build and check the packages. Every apt-get waits up to 10 minutes for
# another one to let go of the dpkg lock.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-deb}"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }

needed=(dpkg-dev lintian help2man file util-linux passwd)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQV7_BUILD_TESTS=OFF -DQV7_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && rm -f qv7flash*.deb && cpack -G DEB >/dev/null)
cli_deb=$(ls "$build_dir"/qv7flash-cli_*.deb)
window_deb=$(ls "$build_dir"/qv7flash_*.deb)
for deb in "$cli_deb" "$window_deb"; do
  echo "package: $deb"
  dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends|Maintainer):'
done

# lintian at its default level: errors and warnings fail the test.
echo "lintian:"
lintian --fail-on error,warning "$cli_deb" "$window_deb"
echo "lintian: clean"

user=qv7flash-test
work=$(mktemp -d)
chmod 755 "$work"
installed=0
cleanup() {
  status=$?
  if [ "$installed" = 1 ]; then
    if ! apt_get remove -y -qq qv7flash qv7flash-cli >/dev/null; then
      echo "package test: clean-up failed: the packages could not be removed" >&2
      status=1
    elif [ -e /usr/bin/qv7flash-cli ] || [ -e /usr/bin/qv7flash ]; then
      echo "package test: clean-up failed: the programs are still there after the removal" >&2
      status=1
    fi
  fi
  if id "$user" >/dev/null 2>&1 && ! $SUDO userdel -r "$user" >/dev/null 2>&1; then
    echo "package test: clean-up failed: user $user could not be removed" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

apt_get install -y -qq "./$cli_deb" "./$window_deb" >/dev/null
installed=1
for f in /usr/bin/qv7flash /usr/bin/qv7flash-cli /usr/bin/qv7-virtual-board /usr/lib/udev/rules.d/60-qv7flash.rules \
         /usr/share/applications/qv7flash.desktop /usr/share/icons/hicolor/scalable/apps/qv7flash.svg \
         /usr/share/man/man1/qv7flash-cli.1.gz /usr/share/man/man1/qv7flash.1.gz \
         /usr/share/man/man1/qv7-virtual-board.1.gz \
         /usr/share/doc/qv7flash-cli/copyright /usr/share/doc/qv7flash-cli/changelog.Debian.gz \
         /usr/share/doc/qv7flash/copyright /usr/share/doc/qv7flash/changelog.Debian.gz \
         /usr/share/doc/qv7flash-cli/README.md /usr/share/doc/qv7flash-cli/docs/owners-guide.md \
         /usr/share/doc/qv7flash-cli/docs/release-folder.md /usr/share/doc/qv7flash-cli/docs/command-line.md \
         /usr/share/doc/qv7flash-cli/docs/safety.md /usr/share/bash-completion/completions/qv7flash-cli; do
  [ -e "$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
# The user documentation, not the developers'; it names no build folder.
if dpkg -L qv7flash-cli qv7flash | grep -q 'HACKING'; then echo "HACKING.md installed" >&2; exit 1; fi
if grep -rq 'build/cli/' /usr/share/doc/qv7flash-cli/; then echo "installed docs name build/cli/" >&2; exit 1; fi
# The knobs are list entries of qv7-virtual-board's man page, one each.
zcat /usr/share/man/man1/qv7-virtual-board.1.gz | grep -q '^\\fB\\-\\-no\\-pacing' || { echo "knobs not listed one by one in qv7-virtual-board.1" >&2; exit 1; }
dpkg-query -W -f='${Depends}\n' qv7flash | grep -q 'qv7flash-cli (= ' || { echo "qv7flash does not depend on qv7flash-cli" >&2; exit 1; }
if dpkg-query -W -f='${Depends}\n' qv7flash-cli | grep -q 'libQt6'; then echo "qv7flash-cli depends on Qt" >&2; exit 1; fi
if zcat /usr/share/man/man1/qv7flash.1.gz | grep -q 'XDG_RUNTIME_DIR'; then echo "qv7flash.1 holds a Qt warning" >&2; exit 1; fi
# A command's own options are list entries of the man page, not prose.
zcat /usr/share/man/man1/qv7flash-cli.1.gz | grep -A1 '^\.TP' | grep -q 'retries' \
  || { echo "qv7flash-cli.1: --retries is no list entry" >&2; exit 1; }
# The latency timer also on "change", so udevadm trigger applies it; the postinst triggers it.
grep -q '^ACTION=="add|change", SUBSYSTEM=="usb-serial"' /usr/lib/udev/rules.d/60-qv7flash.rules
grep -q 'udevadm trigger' /var/lib/dpkg/info/qv7flash-cli.postinst

# The rest as an ordinary user, in its own home.
if id "$user" >/dev/null 2>&1; then $SUDO userdel -r "$user" >/dev/null 2>&1; fi
$SUDO useradd --create-home --shell /bin/sh "$user"
as_user() { $SUDO runuser -u "$user" -- env -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="/home/$user" "$@"; }
home="/home/$user"

version=$(as_user qv7flash-cli --version)
echo "${version%%$'\n'*}"
grep -q '^Providers:' <<<"$version"
as_user env -u DISPLAY qv7flash --version | grep -q "^qv7flash "

as_user qv7-virtual-board --help | grep -q '^Usage: qv7-virtual-board'
as_user qv7flash-cli demo-release "$home/release" >/dev/null
as_user qv7flash-cli check --app-dir "$home/release" --quiet >/dev/null

# A whole update from the installed program.
as_user qv7flash-cli update --json --yes --virtual-board no-pacing --app-dir "$home/release" \
  >"$work/report.json" 2>"$work/console.txt"
python3 -m json.tool "$work/report.json" >/dev/null
grep -q '"outcome": "done"' "$work/report.json"
grep -q "Operation succesfull." "$work/console.txt"
[ -s "$home/release/qv7_update_log.txt" ]
echo "update: done"

# A settings backup now, the list of them, and the restore.
as_user qv7flash-cli backup --virtual-board --json >"$work/backup.json" 2>/dev/null
backup=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["backup_path"])' "$work/backup.json")
# The virtual board's backups have a folder of their own, listed on request.
case "$backup" in "$home/.local/share/qv7flash/backups/virtual-board/"qv7-70412-*.ini) ;; *) echo "backup at $backup" >&2; exit 1;; esac
as_user qv7flash-cli backups --virtual-board | grep -q "^70412	.*	organ,presets,midi	"
if as_user qv7flash-cli backups | grep -q "^70412	"; then echo "the virtual board's backup listed with the real ones" >&2; exit 1; fi
as_user qv7flash-cli restore-settings --virtual-board --from "$backup" --quiet | grep -q 'restore-settings: done'
as_user qv7flash-cli backups --virtual-board | grep -q "	restored "
echo "backup, backups, restore-settings: done"

# A port the user may not open: the path, the reason and what to do.
python3 - "$user" <<'PY'
import os, pty, subprocess, sys
master, slave = pty.openpty()
name = os.ttyname(slave)
os.chmod(name, 0o600)  # root's, as a cable's tty is before the udev rule applies
r = subprocess.run(["runuser", "-u", sys.argv[1], "--", "qv7flash-cli", "connect", "--port", name],
                   stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd="/")
out = r.stdout + r.stderr
assert r.returncode == 3, (r.returncode, out)
assert f"cannot open port {name}: Permission denied" in out, out
assert "dialout" in out and "60-qv7flash.rules" in out, out
print(f"a port the user may not open: {name}: Permission denied, with advice")
PY

apt_get remove -y -qq qv7flash qv7flash-cli >/dev/null
installed=0
[ ! -e /usr/bin/qv7flash-cli ] || { echo "qv7flash-cli still there after remove" >&2; exit 1; }
echo "package test passed"
