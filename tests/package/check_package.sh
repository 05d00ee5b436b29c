#!/usr/bin/env bash
# The .deb a desktop user installs: its control fields, its files, and a desktop entry that makes
# kelvara:// links open the client. Unpacks into a scratch folder; installs nothing.
set -uo pipefail
dir=$1 version=$2
fail=0
no() { echo "FAIL: $*"; fail=1; }

shopt -s nullglob
debs=("$dir"/kelvara_*.deb)
[[ ${#debs[@]} -eq 1 ]] || { echo "FAIL: want one kelvara_*.deb in $dir, found ${#debs[@]}"; exit 1; }
deb=${debs[0]}
[[ "$(basename "$deb")" == kelvara_"$version"_*.deb ]] || no "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == kelvara ]] || no "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || no "Version: $(field Version)"
depends=$(field Depends)
# The library dependencies come from dpkg-shlibdeps, plus the plugin it cannot see.
for lib in libc6 libqt6widgets6 libqt6multimedia6 libavcodec libpulse0 libqt6svg6; do
  [[ "$depends" == *"$lib"* ]] || no "Depends lacks $lib: $depends"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root" || no "dpkg-deb -x failed"
dpkg-deb -e "$deb" "$scratch/control" || no "dpkg-deb -e failed"
root=$scratch/root

[[ -x $root/usr/bin/kelvara ]] || no "usr/bin/kelvara missing or not executable"
for f in share/applications/kelvara.desktop share/icons/hicolor/256x256/apps/kelvara.png \
         share/kelvara/kvrcinfo.txt share/kelvara/strings/en.txt share/doc/kelvara/copyright \
         share/doc/kelvara/changelog.gz share/man/man1/kelvara.1.gz share/metainfo/org.kelvara.kelvara.metainfo.xml; do
  [[ -s $root/usr/$f ]] || no "usr/$f missing or empty"
done
[[ "$(head -c 4 "$root/usr/share/icons/hicolor/256x256/apps/kelvara.png" | tail -c 3)" == PNG ]] || no "the icon is no PNG"
# Development tools stay out of a user's package.
for f in kelvara-server kelvara-bot; do [[ ! -e $root/usr/bin/$f ]] || no "usr/bin/$f is packaged"; done
[[ -x $scratch/control/postinst ]] || no "no executable postinst"

entry=$root/usr/share/applications/kelvara.desktop
value() { sed -n "s/^$1=//p" "$entry"; }
[[ "$(head -n1 "$entry")" == "[Desktop Entry]" ]] || no "desktop entry does not start with its group"
[[ "$(value Type)" == Application ]] || no "Type=$(value Type)"
[[ "$(value Exec)" == "kelvara %u" ]] || no "Exec=$(value Exec): the link must reach kelvara as %u"
[[ "$(value Icon)" == kelvara ]] || no "Icon=$(value Icon)"
[[ ";$(value MimeType)" == *";x-scheme-handler/kelvara;"* ]] || no "MimeType=$(value MimeType)"
[[ "$(value Terminal)" == false ]] || no "Terminal=$(value Terminal)"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || no "desktop-file-validate complains"
fi

# The packaged binary runs from its install location.
out=$("$root/usr/bin/kelvara" --version 2>&1) || no "packaged kelvara --version exited $?"
[[ "$out" == "kelvara $version" ]] || no "packaged kelvara --version printed '$out'"

[[ $fail -eq 0 ]] && echo "package $(basename "$deb"): ok"
exit $fail
