#!/usr/bin/env bash
# cmake --install puts the launcher, its menu entry, its icons and its AppStream description in
# place, and each file passes its format's validator.
source "$(dirname "$0")/common.sh" "$@"
need desktop-file-validate appstreamcli file

prefix=$work/prefix
install_into "$prefix"
cd "$prefix"

desktop=share/applications/com.cobalune.Launcher.desktop
metainfo=share/metainfo/com.cobalune.Launcher.metainfo.xml
[ -x bin/cobalune ] || fail "bin/cobalune is not installed"
[ -f "$desktop" ] || fail "$desktop is not installed"
[ -f "$metainfo" ] || fail "$metainfo is not installed"
for doc in share/man/man1/cobalune.1.gz share/doc/cobalune/copyright share/doc/cobalune/changelog.gz; do
  [ -f "$doc" ] || fail "$doc is not installed"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"

# The entry starts the installed program and names the installed icon.
grep -qx 'Exec=cobalune' "$desktop" || fail "Exec is not the installed program"
grep -qx 'Icon=com.cobalune.Launcher' "$desktop" || fail "Icon is not the application's icon"
grep -qx 'Name=Cobalune' "$desktop" || fail "Name is not Cobalune"
grep -q '^Name\[zh_CN\]=.' "$desktop" || fail "there is no Chinese name"
grep -q '^Categories=.' "$desktop" || fail "there are no categories"
grep -q '<launchable type="desktop-id">com.cobalune.Launcher.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the menu entry"

# The version users see is the program's.
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

# The icon at every size the theme looks for, and as SVG for any other size.
for size in 16 24 32 48 128 256; do
  png=share/icons/hicolor/${size}x${size}/apps/com.cobalune.Launcher.png
  [ -f "$png" ] || fail "$png is not installed"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not ${size}x${size}"
done
svg=share/icons/hicolor/scalable/apps/com.cobalune.Launcher.svg
[ -f "$svg" ] || fail "$svg is not installed"
file "$svg" | grep -q 'SVG' || fail "$svg is not SVG"
echo "installed files pass desktop-file-validate and appstreamcli validate"
