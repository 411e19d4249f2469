#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing; with the name of
# another list beside this script (debian-packages-learning.txt), that list's packages.
set -eu
cd "$(dirname "$0")"
list=${1:-debian-packages.txt}
packages=$(grep -v '^#' "$list" | tr -s ' \n' ' ')
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends $missing
