#!/usr/bin/env bash
# install-debs.sh LABEL PACKAGE...: installs the Debian packages of the list
# that are missing, and is quiet when none is. Root runs apt-get itself; any
# other user runs it through sudo when sudo is there (which may ask for the
# password), and otherwise stops with one line naming what to install.
set -euo pipefail
label=$1
shift

missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
((${#missing[@]})) || exit 0

if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "$label: missing Debian packages; as root, run: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "$label: installing ${missing[*]}"
# sudo drops the environment, so the setting travels on the command line.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
