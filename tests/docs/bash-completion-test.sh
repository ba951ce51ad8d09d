#!/usr/bin/env bash
# The bash completion the package installs: it offers every command that
# qv7flash-cli --help lists, a command's own options, and the values of
# --provider and --restore-mode. Usage: bash-completion-test.sh COMPLETION QV7FLASH-CLI
set -euo pipefail
completion=$1 cli=$2
# shellcheck disable=SC1090
source "$completion"
complete_line() {  # the words of a command line; the last one is completed
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _qv7flash_cli
    printf '%s\n' "${COMPREPLY[@]}"
}
fail() { echo "bash completion: $*" >&2; exit 1; }

offered=$(complete_line qv7flash-cli "")
for command in $("$cli" --help | sed -n 's/^  qv7flash-cli \([a-z][a-z-]*\) .*/\1/p'); do
    grep -qx "$command" <<<"$offered" || fail "command $command is not offered"
done
complete_line qv7flash-cli update --dr | grep -qx -- --dry-run || fail "update --dry-run is not offered"
complete_line qv7flash-cli restore-settings --fr | grep -qx -- --from || fail "restore-settings --from is not offered"
if complete_line qv7flash-cli connect --dr | grep -q .; then fail "connect is offered update's options"; fi
[ "$(complete_line qv7flash-cli devices --provider v)" = virtual ] || fail "--provider values"
[ "$(complete_line qv7flash-cli update --restore-mode c)" = changed ] || fail "--restore-mode values"
[ "$(complete_line qv7flash-cli help upd)" = update ] || fail "help COMMAND"
echo "bash completion: ok"
