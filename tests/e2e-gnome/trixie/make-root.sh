#!/usr/bin/env bash
# Builds a Debian 13 root with GNOME Shell 48 for the GNOME suite's ES-module run:
#   tests/e2e-gnome/trixie/make-root.sh ROOT
# Only the shell lives in the root; Paneward, the buses, the mocked logind and the test
# window run on the host and meet it through sockets in a folder both see (the suite binds
# its session folder into the root at the same path). The archive is the one the host's apt
# already uses; its keyring verifies trixie. Needs root and mmdebstrap (apt-get install
# mmdebstrap); about a minute and 1.5 GB.
set -euo pipefail
root=${1:?usage: make-root.sh ROOT}
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
[ -n "$mirror" ] || { echo "make-root: no apt source to build from" >&2; exit 1; }
mmdebstrap --variant=apt --include=gnome-shell,mutter,dbus-daemon,libglib2.0-bin,gnome-shell-extension-appindicator \
  trixie "$root" "$mirror"
# mutter refuses an X socket folder that others may not write to.
mkdir -p "$root/tmp/.X11-unix"
chmod 1777 "$root/tmp/.X11-unix"
