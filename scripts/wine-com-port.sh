# Sourced by the Windows test scripts: the Linux qv7-virtual-board on a
# pseudo-terminal as a board on a COM port of the current WINEPREFIX.
#
#   com_board_start NAME PROGRAM [KNOB ...]   serve a board; sets com_board_link
#   com_port_map COMn                         COMn -> the board, wineserver restarted
#   com_cleanup                               every mapping undone, then the boards ended
#   com_run COMMAND ...                       runs COMMAND so that a signal is acted on at once
#
# wine registers serial ports under HKLM\Software\Wine\Ports and rebuilds
# dosdevices/comN from that key whenever the prefix's wineserver starts. An
# entry left behind would point at whatever owns the terminal later, so:
# - the entry names the board's own link in its private folder, never
#   /dev/pts/N: once the board has ended the link is gone, and a stale entry
#   opens nothing rather than another program's terminal;
# - com_cleanup removes every entry and dosdevices/comN link made here before
#   the boards end; the caller runs it from a trap on EXIT, INT, TERM and HUP
#   (com_install_trap does that).
# Only ports this script mapped are touched, and only in WINEPREFIX.

com_mapped_ports=()
com_board_pids=()
com_board_link=""

com_board_start() {
  local name="$1" program="$2"
  shift 2
  local out="$WINEPREFIX/../$name-board.txt"
  "$program" "$@" >"$out" 2>&1 &
  com_board_pids+=($!)
  com_board_link=""
  for _ in $(seq 100); do
    com_board_link="$(head -n 1 "$out" 2>/dev/null || true)"
    [ -n "$com_board_link" ] && [ -e "$com_board_link" ] && return 0
    sleep 0.1
  done
  echo "qv7-virtual-board did not start: $(cat "$out" 2>/dev/null)" >&2
  return 1
}

com_port_map() {
  local port="$1" lower
  lower="$(tr 'A-Z' 'a-z' <<<"$port")"
  if wine reg query 'HKLM\Software\Wine\Ports' /v "$port" >/dev/null 2>&1 || [ -e "$WINEPREFIX/dosdevices/$lower" ]; then
    echo "$port is already mapped in $WINEPREFIX: not touched" >&2
    return 1
  fi
  com_mapped_ports+=("$port")
  wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$com_board_link" /f >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

com_cleanup() {
  local port lower pid
  for port in "${com_mapped_ports[@]}"; do
    lower="$(tr 'A-Z' 'a-z' <<<"$port")"
    wine reg delete 'HKLM\Software\Wine\Ports' /v "$port" /f >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/dosdevices/$lower"
  done
  if [ ${#com_mapped_ports[@]} -gt 0 ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    # The server rebuilds the links at its next start: none is left to rebuild.
    for port in "${com_mapped_ports[@]}"; do rm -f "$WINEPREFIX/dosdevices/$(tr 'A-Z' 'a-z' <<<"$port")"; done
  fi
  com_mapped_ports=()
  for pid in "${com_board_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  com_board_pids=()
}

# A trapped signal waits for the foreground command to end; one that came
# while the shell waits in `wait` is acted on at once. com_cleanup's
# wineserver -k then ends the prefix's programs, after the mappings are gone.
com_run() {
  "$@" &
  wait $!
}

# Runs `extra` (a command, may be empty) and com_cleanup on every way out.
com_install_trap() {
  local extra="${1:-}"
  trap "$extra${extra:+; }com_cleanup" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}
