#!/bin/sh
# Runs a test program under a private session bus with an unlocked gnome-keyring daemon, so that
# it reaches a real Secret Service and never the user's own keyring.
# Usage: run_with_keyring.sh <program> [arguments...]
set -eu
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool (packages dbus, gnome-keyring, libsecret-tools)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vt-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
# The unlock password must not be empty, or the daemon asks a prompter that has no screen.
dbus-run-session -- sh -c 'printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
  keyring "$@"
