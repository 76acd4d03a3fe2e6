#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
#
#   scripts/deps.sh --browser DIR   also puppeteer-core for the web view's browser tests,
#                                   from the npm registry into DIR, at the version
#                                   tests/web/package-lock.json pins
set -euo pipefail
browser_dir=
if [ "${1:-}" = "--browser" ]; then
  browser_dir=${2:?"--browser needs a folder"}
fi
root=$(cd "$(dirname "$0")/.." && pwd)

browser_packages() {
  [ -n "$browser_dir" ] || return 0
  mkdir -p "$browser_dir"
  # Installed once per lock file: a changed lock installs again.
  if ! cmp -s "$root/tests/web/package-lock.json" "$browser_dir/package-lock.json" ||
     [ ! -d "$browser_dir/node_modules/puppeteer-core" ]; then
    cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$browser_dir/"
    # puppeteer-core never downloads a browser; the tests use Debian's chromium.
    (cd "$browser_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
}
pkgs=(build-essential cmake git pkg-config libboost-context-dev libgtest-dev libgmock-dev
      libbenchmark-dev libncurses-dev tmux socat zip unzip
      g++-multilib dosbox xvfb xdotool x11-utils imagemagick
      libboost-dev chromium)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The browser tests' npm: Debian's, unless the machine has one of its own.
if [ -n "$browser_dir" ] && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -eq 0 ]; then
  browser_packages
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  browser_packages
else
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
