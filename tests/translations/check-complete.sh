#!/bin/sh
# Fails when a translatable text of the tree lacks its translation in one of the program's
# .ts files: lupdate collects every text of the sources into scratch copies of the files,
# and any text it marks unfinished (new, or left untranslated) is listed.
# Usage: check-complete.sh LUPDATE SOURCE_DIR
set -eu
lupdate=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folders="core media shelf indicators hub island settings shell platform helper"
status=0
for ts in "$source"/resources/translations/*.ts; do
    copy="$scratch/$(basename "$ts")"
    cp "$ts" "$copy"
    (cd "$source" && "$lupdate" -silent -no-obsolete -locations none -I "$source" $folders -ts "$copy") >/dev/null 2>&1
    missing=$(grep -c 'type="unfinished"' "$copy" || true)
    if [ "$missing" -ne 0 ]; then
        echo "$(basename "$ts"): $missing text(s) without a translation:"
        grep -B2 'type="unfinished"' "$copy" | sed -n 's:.*<source>\(.*\)</source>.*:  \1:p'
        status=1
    fi
done
exit $status
