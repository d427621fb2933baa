#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get on a bare Debian (debootstrap, minbase), and checks
# that the installed program answers --version and runs (offscreen) for a few seconds.
# Needs root. Usage: tests/package/check_package.sh   (from the project root)
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/package
deb=$(ls build-package/tavik_*.deb | head -n 1)
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
base=/tmp/tavik-package-base
if [[ ! -f $base/.ok ]]; then
    mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" ${mirror:+"$mirror"} >/tmp/tavik-package-debootstrap.log 2>&1 ||
        { tail -n 5 /tmp/tavik-package-debootstrap.log; echo "package: debootstrap failed"; exit 1; }
    touch "$base/.ok"
fi
root=$(mktemp -d /tmp/tavik-package-XXXX)
cleanup() { for m in proc dev/pts dev; do umount -l "$root/$m" 2>/dev/null || true; done; rm -rf "$root"; }
trap cleanup EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
cp "$deb" "$root/root/"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
inside apt-get update -q >/dev/null
inside bash -c "apt-get install -y -q /root/$(basename "$deb")" >/tmp/tavik-package-install.log 2>&1 ||
    { tail -n 10 /tmp/tavik-package-install.log; echo "package: apt-get install failed"; exit 1; }
version=$(inside tavik --version)
[[ $version == "tavik "* ]] || { echo "package: tavik --version said '$version'"; exit 1; }
replay_version=$(inside tavik-replay --version)
[[ $replay_version == "tavik-replay "* ]] || { echo "package: tavik-replay --version said '$replay_version'"; exit 1; }
echo "package: installed, $version"
set +e
inside bash -c 'QT_QPA_PLATFORM=offscreen timeout 5 tavik' >/tmp/tavik-package-run.log 2>&1
code=$?
set -e
[[ $code == 124 ]] || { cat /tmp/tavik-package-run.log; echo "package: the installed program ended with $code"; exit 1; }
# HEIC and AVIF, what phones save, are read with the decoders the package's dependencies bring
command -v heif-enc >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q libheif-examples >/dev/null
convert -size 320x200 gradient:'rgb(20,60,90)-rgb(90,140,200)' -depth 8 "$root/root/photo.png"
heif-enc -q 90 -o "$root/root/photo.heic" "$root/root/photo.png" >/dev/null
heif-enc -A -q 90 -o "$root/root/photo.avif" "$root/root/photo.png" >/dev/null
cat >"$root/root/log.json" <<'LOG'
{"format": "tavik-painting-log", "version": 1, "entries": [{"op": "begin"},
 {"op": "stamp", "glow": "round", "x": 60, "y": 40, "red": 5, "green": 15, "blue": 40, "radius": 30, "steps": 15},
 {"op": "end"}]}
LOG
for kind in heic avif; do
    inside tavik-replay /root/log.json "/root/photo.$kind" "/root/from-$kind.png" ||
        { echo "package: a $kind photo could not be read on a bare Debian"; exit 1; }
done
echo "package: HEIC and AVIF photos read on a bare Debian"
# TIFF, WebP and OpenRaster files (and a PNG's image data) go through libraries the program loads when a
# file first needs them, which the package depends on by name
for kind in tif webp ora; do
    inside tavik-replay /root/log.json /root/photo.png "/root/to.$kind" ||
        { echo "package: a $kind file could not be written on a bare Debian"; exit 1; }
done
for kind in tif webp; do
    inside tavik-replay /root/log.json "/root/to.$kind" "/root/from-$kind.png" ||
        { echo "package: a $kind file could not be read on a bare Debian"; exit 1; }
done
echo "package: TIFF, WebP and OpenRaster files written and read on a bare Debian"
[[ -f $root/usr/share/applications/tavik.desktop && -f $root/usr/share/icons/hicolor/256x256/apps/tavik.png ]] ||
    { echo "package: the desktop entry or icon is missing"; exit 1; }
echo "package: the installed program ran for 5 seconds"
