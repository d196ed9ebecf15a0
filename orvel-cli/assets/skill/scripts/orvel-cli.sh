#!/bin/sh
# Runs orvel-cli for a coding agent: the copy on the PATH when there is one,
# else a copy in the bin dir, downloaded on first use.
#   ORVEL_CLI_BIN_DIR       where a downloaded copy lives (default $HOME/.local/bin)
#   ORVEL_CLI_CDN_BASE      download base (https only)
#   ORVEL_CLI_CACHE_BUSTER  fixed cache key of the download address
# "orvel-cli.sh upgrade" downloads the latest binary again.
set -eu

DEFAULT_CDN_BASE="https://cdn.orvel-cli.example/orvel-cli/latest"

die() {
  echo "orvel-cli.sh: $*" >&2
  exit 1
}

bin_dir() {
  if [ -n "${ORVEL_CLI_BIN_DIR:-}" ]; then
    printf '%s\n' "$ORVEL_CLI_BIN_DIR"
    return
  fi
  [ -n "${HOME:-}" ] || die "HOME is not set; set ORVEL_CLI_BIN_DIR"
  printf '%s\n' "$HOME/.local/bin"
}

artifact_name() {
  case "$(uname -s)" in
    Darwin) os=darwin ;;
    Linux) os=linux ;;
    *) die "unsupported operating system: $(uname -s)" ;;
  esac
  case "$(uname -m)" in
    x86_64 | amd64) arch=amd64 ;;
    arm64 | aarch64) arch=arm64 ;;
    *) die "unsupported architecture: $(uname -m)" ;;
  esac
  printf 'orvel-cli-%s-%s\n' "$os" "$arch"
}

cdn_base() {
  base="${ORVEL_CLI_CDN_BASE:-$DEFAULT_CDN_BASE}"
  while [ "${base%/}" != "$base" ]; do base="${base%/}"; done
  # A binary fetched over plain http could be swapped on the way.
  case "$base" in
    https://*) printf '%s\n' "$base" ;;
    *) die "refusing to download over a non-https address: $base" ;;
  esac
}

query() {
  if [ -n "${ORVEL_CLI_CACHE_BUSTER:-}" ]; then
    printf 'v=%s\n' "$ORVEL_CLI_CACHE_BUSTER"
  else
    printf 't=%s\n' "$(date +%s)"
  fi
}

# fetch URL FILE: 3 tries, 2 s apart, https only (redirects included).
fetch() {
  if command -v curl >/dev/null 2>&1; then
    curl -fsSL --proto '=https' --proto-redir '=https' --retry 3 --retry-delay 2 -o "$2" "$1"
  elif command -v wget >/dev/null 2>&1; then
    wget -q --https-only --tries=3 --waitretry=2 -O "$2" "$1"
  else
    die "neither curl nor wget is available"
  fi
}

sha256_of() {
  if command -v sha256sum >/dev/null 2>&1; then
    sha256sum "$1" | awk '{print $1}'
  elif command -v shasum >/dev/null 2>&1; then
    shasum -a 256 "$1" | awk '{print $1}'
  else
    die "no sha256sum or shasum to verify the download"
  fi
}

# download TARGET: fetches the binary, checks it against the published
# checksum when the server offers one, and moves it into place.
download() {
  target="$1"
  dir=$(dirname "$target")
  mkdir -p "$dir"
  base=$(cdn_base)
  name=$(artifact_name)
  q=$(query)
  tmp="$dir/.orvel-cli.download.$$"
  sum="$tmp.sha256"
  trap 'rm -f "$tmp" "$sum"' EXIT INT TERM
  echo "orvel-cli.sh: downloading $base/$name" >&2
  fetch "$base/$name?$q" "$tmp" || die "download failed: $base/$name"
  [ -s "$tmp" ] || die "download is empty: $base/$name"
  if fetch "$base/$name.sha256?$q" "$sum" 2>/dev/null && [ -s "$sum" ]; then
    want=$(awk 'NR==1{print tolower($1)}' "$sum")
    got=$(sha256_of "$tmp")
    [ "$want" = "$got" ] || die "checksum mismatch for $name (expected $want, got $got)"
  fi
  chmod 0755 "$tmp"
  mv -f "$tmp" "$target"
  rm -f "$sum"
  trap - EXIT INT TERM
  case ":${PATH:-}:" in
    *":$dir:"*) ;;
    *) echo "orvel-cli.sh: $dir is not on PATH; add it with: export PATH=\"$dir:\$PATH\"" >&2 ;;
  esac
}

check_runnable() {
  if command -v xattr >/dev/null 2>&1 && xattr -p com.apple.quarantine "$1" >/dev/null 2>&1; then
    echo "orvel-cli.sh: $1 is quarantined by macOS; run: xattr -d com.apple.quarantine \"$1\"" >&2
    exit 126
  fi
  if [ ! -x "$1" ]; then
    echo "orvel-cli.sh: $1 is not executable; run: chmod +x \"$1\"" >&2
    exit 126
  fi
}

on_path=$(command -v orvel-cli 2>/dev/null || true)

if [ "${1:-}" = "upgrade" ]; then
  if [ -z "${ORVEL_CLI_BIN_DIR:-}" ] && [ -n "$on_path" ]; then
    download "$on_path"
  else
    local_bin="$(bin_dir)/orvel-cli"
    download "$local_bin"
  fi
  exit 0
fi

if [ -n "$on_path" ]; then
  check_runnable "$on_path"
  exec "$on_path" "$@"
fi
# The bin dir (and so HOME) is needed only from here on: a copy on the PATH
# runs without either.
local_bin="$(bin_dir)/orvel-cli"
[ -e "$local_bin" ] || download "$local_bin"
check_runnable "$local_bin"
exec "$local_bin" "$@"
