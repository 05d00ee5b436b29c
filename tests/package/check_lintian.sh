#!/usr/bin/env bash
# The .deb as a distribution's checker sees it: Debian's lintian finds no error and no warning, and the
# AppStream metadata it carries validates.
set -uo pipefail
dir=$1
shopt -s nullglob
debs=("$dir"/kelvara_*.deb)
[[ ${#debs[@]} -eq 1 ]] || { echo "FAIL: want one kelvara_*.deb in $dir, found ${#debs[@]}"; exit 1; }
deb=${debs[0]}
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (scripts/deps.sh installs it)"; exit 1; }
fail=0
# lintian's exit status also reflects informational tags; the tags' letters are what count here.
out=$(lintian --no-cfg --display-level '>=warning' "$deb" 2>&1)
tags=$(grep -E '^[EW]: ' <<<"$out" || true)
if [[ -n "$tags" ]]; then
  echo "FAIL: lintian reports:"
  echo "$tags"
  fail=1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch" || { echo "FAIL: dpkg-deb -x failed"; exit 1; }
metainfo=("$scratch"/usr/share/metainfo/*.metainfo.xml)
if [[ ${#metainfo[@]} -ne 1 ]]; then
  echo "FAIL: want one AppStream metainfo file in usr/share/metainfo, found ${#metainfo[@]}"
  fail=1
elif ! appstreamcli validate --no-net --pedantic "${metainfo[0]}"; then
  echo "FAIL: appstreamcli rejects $(basename "${metainfo[0]}")"
  fail=1
fi
[[ $fail -eq 0 ]] && echo "lintian and AppStream: ok"
exit $fail
