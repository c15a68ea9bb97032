#!/bin/sh
# check-install.sh <cmake> <build dir> <bindir> <datadir> <app id> <validate script> <desktop-file-validate>
#                  <program module>...
# Installs the build into a scratch DESTDIR and checks that the files a desktop looks for
# are where it looks, and that what they name (program, icon, helper) was installed too.
set -u
cmake=$1 build=$2 bindir=$3 datadir=$4 id=$5 validate=$6 validator=$7
shift 7

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! DESTDIR=$root "$cmake" --install "$build" >"$root.log" 2>&1; then
  cat "$root.log"
  rm -f "$root.log"
  echo "cmake --install failed"
  exit 1
fi
rm -f "$root.log"

status=0
fail() {
  echo "$1"
  status=1
}
# The value of a key in a desktop or service file's first group.
value() {
  sed -n "s/^$2=//p" "$1" | head -n 1
}

share=$root$datadir
entry=$share/applications/$id.desktop
autostart=$share/pelmora-island/autostart/$id.desktop
service=$share/dbus-1/services/$id.PelmoraIslandXPCHelper.service
for file in "$entry" "$autostart" "$service" \
  "$share/icons/hicolor/scalable/apps/$id.svg" \
  "$share/icons/hicolor/symbolic/apps/$id-symbolic.svg"; do
  [ -f "$file" ] || fail "not installed: ${file#"$root"}"
done

for desktop in "$entry" "$autostart"; do
  [ -f "$desktop" ] || continue
  program=$(value "$desktop" Exec)
  program=${program%% *}
  [ -x "$root$bindir/$program" ] || fail "${desktop#"$root"}: Exec=$program is not an installed program in $bindir"
  icon=$(value "$desktop" Icon)
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "${desktop#"$root"}: Icon=$icon is not in the hicolor theme"
done
if [ -f "$service" ]; then
  helper=$(value "$service" Exec)
  [ -x "$root$helper" ] || fail "${service#"$root"}: Exec=$helper is not installed"
fi

# The program's modules, where the program looks for them (libexec, beside the helper).
for module in "$@"; do
  [ -f "$root$module" ] || fail "not installed: $module"
done

# Installed under another prefix than the configured one (`--prefix`, as after scripts/run
# into ~/.local): the activation file names the helper installed there.
other=$root/other-prefix
if ! "$cmake" --install "$build" --prefix "$other" >"$root.log" 2>&1; then
  cat "$root.log"
  fail "cmake --install --prefix failed"
fi
rm -f "$root.log"
moved=$(find "$other" -path "*/dbus-1/services/$id.PelmoraIslandXPCHelper.service" | head -n 1)
if [ -z "$moved" ]; then
  fail "--prefix: no activation file under $other"
else
  helper=$(value "$moved" Exec)
  case $helper in
    "$other"/*) [ -x "$helper" ] || fail "--prefix: Exec=$helper is not installed" ;;
    *) fail "--prefix: Exec=$helper is not under $other" ;;
  esac
fi

sh "$validate" "$validator" "$entry" "$autostart" || status=1
[ $status -eq 0 ] && echo "installed layout is complete"
exit $status
