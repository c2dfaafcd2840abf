#!/usr/bin/env bash
# Installs what kvshogi needs to build and test on Debian 12.
set -euo pipefail
PKGS=(build-essential cmake pkg-config git python3
      libgtest-dev libgmock-dev googletest libbenchmark-dev)
# Each scripts/deps.d/*.list names more packages, one per line ('#' comments).
for list in "$(dirname "$0")"/deps.d/*.list; do
  [ -e "$list" ] || continue
  while read -r p _; do
    case "$p" in ''|'#'*) ;; *) PKGS+=("$p") ;; esac
  done < "$list"
done
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
