#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing; touches apt only then.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -Ev '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
# A line "name=version" pins the version: another one installed counts as missing.
for p in "${wanted[@]}"; do
  name=${p%%=*}
  status=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
  if [[ $p == *=* ]]; then
    [[ $status == "install ok installed ${p#*=}" ]] || missing+=("$p")
  else
    [[ $status == "install ok installed "* ]] || missing+=("$p")
  fi
done
((${#missing[@]} == 0)) && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "missing Debian packages (run as root to install them): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --allow-downgrades "${missing[@]}"
