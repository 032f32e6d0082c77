#!/usr/bin/env bash
# Packs the build folder with CPack, unpacks the package into a throw-away root and
# checks what an installation gets: the program, the desktop entries for JPEGs and for
# the link scheme, the icons, the metainfo, the triggers, the dependencies dpkg-shlibdeps
# found, the link scheme registered as the desktop's tools see it, and no lintian error.
#
#   check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brenvale-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || {
  cat "$tmp/cpack.log" >&2
  exit 1
}
deb=$(ls "$tmp"/out/*.deb)
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

version=$(tr -d '[:space:]' <"$source/VERSION")
[ "$(dpkg-deb -f "$deb" Package)" = brenvale-uploader ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
# The libraries come from dpkg-shlibdeps, with the versions it computes.
for lib in libc6 libqt6widgets6 libqt6gui6 libqt6core6 libsecret-1-0 libsqlite3-0 libcurl4 \
  libjpeg62-turbo libssl3 libproxy1v5 libsimdjson14; do
  grep -Eq "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks a versioned $lib"
done

root="$tmp/root"
dpkg -x "$deb" "$root"
control="$tmp/control"
dpkg-deb -e "$deb" "$control"

[ -x "$root/usr/bin/brenvale-uploader" ] || fail "usr/bin/brenvale-uploader is missing"
if file "$root/usr/bin/brenvale-uploader" | grep -q "not stripped"; then
  fail "the program is not stripped"
fi
# The packed program starts from the unpacked root and answers like the built one.
if ! "$root/usr/bin/brenvale-uploader" -h 2>&1 | grep -q -- "-data-dir"; then
  fail "the packed program does not print its usage"
fi

# Open With for JPEGs, and a hidden entry of its own for the link scheme, which hands the
# link over as the value of -url so that no link is ever taken as a path.
applications="$root/usr/share/applications"
desktop="$applications/com.brenvale.uploader.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  grep -qx 'Exec=brenvale-uploader %U' "$desktop" || fail "desktop entry Exec"
  grep -qx 'MimeType=image/jpeg;' "$desktop" || fail "desktop entry MimeType"
  grep -qx 'Icon=com.brenvale.uploader' "$desktop" || fail "desktop entry Icon"
  grep -q '^Categories=' "$desktop" || fail "desktop entry Categories"
  ! grep -q '^NoDisplay=true' "$desktop" || fail "desktop entry hidden from menus"
else
  fail "desktop entry missing"
fi
links="$applications/com.brenvale.uploader.links.desktop"
if [ -f "$links" ]; then
  desktop-file-validate "$links" || fail "desktop-file-validate of the link entry"
  grep -qx 'Exec=brenvale-uploader -url %u' "$links" || fail "link entry Exec"
  grep -qx 'MimeType=x-scheme-handler/brenvale-uploader;' "$links" || fail "link entry MimeType"
  grep -qx 'NoDisplay=true' "$links" || fail "link entry shown in menus"
  grep -qx 'Icon=com.brenvale.uploader' "$links" || fail "link entry Icon"
else
  fail "link entry missing"
fi
# No other entry claims the scheme.
claims=$(grep -l 'x-scheme-handler/brenvale-uploader' "$applications"/*.desktop || true)
[ "$claims" = "$links" ] || fail "the link scheme is claimed by: $claims"

for size in 16 22 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/com.brenvale.uploader.png"
  if [ ! -f "$png" ]; then
    fail "icon ${size}x${size} missing"
  elif ! file "$png" | grep -q "PNG image data, $size x $size,"; then
    fail "icon ${size}x${size} is $(file -b "$png")"
  fi
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/com.brenvale.uploader.svg" ] ||
  fail "scalable icon missing"

metainfo="$root/usr/share/metainfo/com.brenvale.uploader.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --pedantic --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
    { cat "$tmp/appstream.log" >&2; fail "appstreamcli validate"; }
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
else
  fail "metainfo missing"
fi

for folder in /usr/share/applications /usr/share/icons/hicolor; do
  grep -qx "activate-noawait $folder" "$control/triggers" || fail "no trigger for $folder"
done
[ -f "$root/usr/share/doc/brenvale-uploader/copyright" ] || fail "copyright missing"
[ -f "$root/usr/share/man/man1/brenvale-uploader.1.gz" ] || fail "manual page missing"
[ -f "$root/usr/share/brenvale-uploader/darktable/brenvale_uploader.lua" ] ||
  fail "the darktable export storage is missing"

# Offered for JPEGs, never made their default: no list of default programs is shipped.
defaults=$(cd "$root" && find . -name mimeapps.list -o -name defaults.list)
[ -z "$defaults" ] || fail "ships default programs: $defaults"

# Nothing outside /usr.
extra=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$extra" ] || fail "files outside /usr: $extra"

# The link scheme as the desktop sees it once the database trigger has run: a fresh
# user whose data folders include the unpacked root.
update-desktop-database "$root/usr/share/applications"
default=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$tmp/home" \
  XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_DATA_DIRS="$root/usr/share:/usr/share" \
  xdg-mime query default x-scheme-handler/brenvale-uploader)
[ "$default" = com.brenvale.uploader.links.desktop ] ||
  fail "xdg-mime names '$default' for the link scheme"

# Errors fail; warnings are shown.
if ! lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
cat "$tmp/lintian.log"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "package checks passed"
