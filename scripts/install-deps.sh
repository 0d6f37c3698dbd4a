#!/usr/bin/env bash
# Installs the Debian packages that Murk needs:
#   install-deps.sh run    what building and running need (scripts/debian-packages.txt)
#   install-deps.sh test   that, and the test tools (scripts/debian-test-packages.txt, Node.js)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
purpose="${1:-test}"

lists=("$here/debian-packages.txt")

case "$purpose" in
    run)  ;;
    test) lists+=("$here/debian-test-packages.txt") ;;
    *)    echo "usage: $0 run|test" >&2; exit 2 ;;
esac

mapfile -t packages < <(cat "${lists[@]}" | grep -vE '^\s*(#|$)')

# The page tests run on Node.js; a machine without it gets Debian's.
if [ "$purpose" = test ]; then
    command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
