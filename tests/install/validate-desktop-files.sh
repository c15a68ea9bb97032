#!/bin/sh
# validate-desktop-files.sh <desktop-file-validate> <file>...
# Every file must pass desktop-file-validate with no error and no warning; its hints are
# shown but pass, as they may change with the validator's version.
set -u
validator=$1
shift
if [ ! -x "$validator" ]; then
  echo "desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)"
  exit 1
fi

# The validator must refuse a broken entry before its verdict on ours counts.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '[Desktop Entry]\nType=Application\nExec=pelmora-island\n' >"$scratch/broken.desktop"
if "$validator" "$scratch/broken.desktop" >/dev/null 2>&1; then
  echo "desktop-file-validate accepted an entry with no Name"
  exit 1
fi

status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file"
    status=1
    continue
  fi
  output=$("$validator" "$file" 2>&1)
  result=$?
  [ -n "$output" ] && echo "$output"
  if [ $result -ne 0 ] || printf '%s\n' "$output" | grep -q ': \(error\|warning\): '; then
    echo "invalid: $file"
    status=1
  fi
done
exit $status
