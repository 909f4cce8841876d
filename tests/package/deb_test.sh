#!/usr/bin/env bash
# cpack -G DEB makes cobalune_<version>_<arch>.deb, whose dependencies are the packages of the
# libraries the launcher links plus the CJK font, and which holds only the launcher's files.
source "$(dirname "$0")/common.sh" "$@"
need cpack dpkg-deb dpkg-shlibdeps dpkg-architecture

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
# dpkg-shlibdeps names the libraries' packages; the font is added by hand. A library's package is
# the one that holds it on this machine, as dpkg-shlibdeps finds it: its name changes between
# releases (libglib2.0-0 on Debian 12, libglib2.0-0t64 on Debian 13).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library_package() {
  dpkg -S "*/$multiarch/$1" 2>/dev/null | cut -d: -f1 | sort -u | head -n 1
}
packages=(fonts-noto-cjk)
for library in libwebkitgtk-6.0.so.4 libgtk-4.so.1 libjpeg.so.62 libglib-2.0.so.0 libc.so.6; do
  package=$(library_package "$library")
  [ -n "$package" ] || fail "no installed package holds $library"
  packages+=("$package")
done
for package in "${packages[@]}"; do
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
    echo ./usr/share/man/man1/cobalune.1.gz
    echo ./usr/share/doc/cobalune/copyright
    echo ./usr/share/doc/cobalune/changelog.gz
  } | sort
)
[ "$contents" = "$expected" ] ||
  fail "the package's files differ from the launcher's: $(diff <(echo "$expected") <(echo "$contents"))"

# The copyright file states the licence the AppStream description names.
license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' \
  "$(dirname "$0")/../../resources/com.cobalune.Launcher.metainfo.xml")
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/cobalune/copyright >"$work/copyright"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$work/copyright" ||
  fail "the copyright file is not in Debian's copyright format"
grep -qx "License: $license" "$work/copyright" || fail "the copyright file does not state $license"
# The changelog's latest entry is this version.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/cobalune/changelog.gz | gzip -dc |
  head -n 1 | grep -q "^cobalune ($version) " || fail "the changelog's latest entry is not $version"

# Debian's own checks, where lintian is installed: no error, no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }
  cat "$work/lintian.log"
  echo "lintian: no error, no warning"
else
  echo "lintian is not installed: its checks were skipped"
fi
echo "$(basename "$deb") is complete"
