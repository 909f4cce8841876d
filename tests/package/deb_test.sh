#!/usr/bin/env bash
# cpack -G DEB makes cobalune_<version>_<arch>.deb, whose dependencies are the packages of the
# libraries the launcher links plus the CJK font, and which holds only the launcher's files.
source "$(dirname "$0")/common.sh" "$@"
need cpack dpkg-deb dpkg-shlibdeps

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$work/cobalune_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work" >&2; fail "$(basename "$deb") was not made"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = cobalune ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ -n "$(field Maintainer)" ] || fail "there is no Maintainer"
[ -n "$(field Section)" ] || fail "there is no Section"
[ -n "$(field Description)" ] || fail "there is no Description"

depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the libraries' packages; the font is added by hand.
for package in libwebkitgtk-6.0-4 libgtk-4-1 libjpeg62-turbo libglib2.0-0 libc6 fonts-noto-cjk; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends does not list $package"
done

# The launcher and its desktop files, nothing else: no tests, no mock site.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(
  {
    echo ./usr/bin/cobalune
    echo ./usr/share/applications/com.cobalune.Launcher.desktop
    echo ./usr/share/metainfo/com.cobalune.Launcher.metainfo.xml
    for size in 16 24 32 48 128 256; do
      echo ./usr/share/icons/hicolor/${size}x${size}/apps/com.cobalune.Launcher.png
    done
    echo ./usr/share/icons/hicolor/scalable/apps/com.cobalune.Launcher.svg
  } | sort
)
[ "$contents" = "$expected" ] ||
  fail "the package's files differ from the launcher's: $(diff <(echo "$expected") <(echo "$contents"))"
echo "$(basename "$deb") is complete"
