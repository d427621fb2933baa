#!/usr/bin/env bash
# Every kind tavik-replay writes is read without a warning by the outside readers installed here:
# exiftool -validate, ImageMagick (identify -verbose), libvips (vips copy) and PIL (open, load, EXIF).
# A reader that is missing is skipped with a message; the pictures read are made by ImageMagick and
# tagged by exiftool, so without those nothing is checked (exit 77, a skip).
# Usage: outside_readers.sh path/to/tavik-replay
set -euo pipefail
replay=$1
for tool in convert exiftool unzip; do
    command -v $tool >/dev/null || { echo "outside readers: $tool is missing, so nothing is checked"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >log.json <<'LOG'
{"format": "tavik-painting-log", "version": 1, "entries": [{"op": "begin"},
 {"op": "stamp", "glow": "round", "x": 60, "y": 40, "red": 5, "green": 15, "blue": 40, "radius": 30, "steps": 15},
 {"op": "end"}]}
LOG

# the pictures read: a photo in each kind and layout, and one with everything a camera and a photo tool
# put in (EXIF with a turn, 300 dpi and a 70 KB comment, 100 KB of XMP, a JPEG comment, a PNG's title and
# author)
convert -size 320x200 -seed 3 plasma:red-blue -depth 8 photo.png
convert photo.png -quality 85 photo.jpg
convert photo.png -depth 16 -define png:bit-depth=16 PNG48:deep.png
convert photo.png -alpha set -channel A -fx 'i/w' +channel alpha.png
convert photo.png -compress none plain.tif
convert photo.png -compress lzw -define tiff:predictor=2 lzw.tif
convert photo.png -quality 80 lossy.webp
convert photo.png -define webp:lossless=true lossless.webp
printf '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:source>%s</dc:source>
</rdf:Description></rdf:RDF></x:xmpmeta>' "$(head -c 100000 /dev/zero | tr '\0' 's')" >big.xmp
convert photo.jpg -set comment "Licence: CC BY 4.0" tagged.jpg
exiftool -q -overwrite_original -Make="Test Camera" -Model="M 1" -DateTimeOriginal="2026:12:24 10:00:00" \
    -Orientation#=6 -XResolution=300 -YResolution=300 -ResolutionUnit=inches tagged.jpg
convert photo.png -set comment "Licence: CC BY 4.0" -set Title "Harbour at dawn" -set Author "Ann Example" tagged.png
exiftool -q -q -overwrite_original -Make="Test Camera" -DateTimeOriginal="2026:12:24 10:00:00" -Orientation#=6 \
    -XResolution=300 -YResolution=300 -ResolutionUnit=inches \
    "-UserComment=$(head -c 70000 /dev/zero | tr '\0' 'c')" "-xmp<=big.xmp" tagged.png

mkdir out
while read -r input output; do
    "$replay" log.json "$input" "out/$output" >/dev/null
done <<'LIST'
photo.jpg plain.jpg
tagged.jpg camera.jpg
tagged.png tagged.jpg
photo.png photo.png
deep.png deep.png
tagged.png tagged.png
plain.tif plain.tif
lzw.tif lzw.tif
alpha.png alpha.tif
deep.png deep.tif
tagged.png tagged.tif
lossy.webp lossy.webp
lossless.webp lossless.webp
alpha.png alpha.webp
tagged.png tagged.webp
photo.png photo.bmp
tagged.jpg tagged.heic
tagged.png tagged.avif
alpha.png alpha.heic
tagged.png tagged.ora
LIST
# OpenRaster: its layers and merged image, each a PNG of its own
(mkdir out/ora && cd out/ora && unzip -q ../tagged.ora && rm ../tagged.ora)

pil=
if [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import PIL' 2>/dev/null; then pil=/usr/bin/python3; fi
for tool in exiftool identify vips; do command -v $tool >/dev/null || echo "outside readers: $tool is missing, not checked"; done
[[ -n $pil ]] || echo "outside readers: PIL is missing, not checked"

failures=0
fail() {
    echo "FAILED: $1 ($2): $3"
    failures=$((failures + 1))
}
for file in $(find out -name '*.*' ! -name '*.json' ! -name '*.xml' | sort); do
    said=$(exiftool -validate -warning -a "$file" 2>&1 | grep -v '^Validate *: OK$' || true)
    [[ -z $said ]] || fail "$file" exiftool "$said"
    if command -v identify >/dev/null; then
        said=$(identify -verbose "$file" 2>&1 >/dev/null || echo "exit $?")
        # ImageMagick 6 calls every XMP chunk of a WebP corrupt, also one PIL or exiftool wrote; libtiff's
        # own field for the EXIF user comment holds at most 65535 bytes, which the file's tag outgrows
        [[ $file == *.webp ]] && said=$(grep -v 'CorruptImageProfile .* (XMP)' <<<"$said" || true)
        [[ $file == */tagged.tif ]] && said=$(grep -v 'Incorrect count for "UserComment"' <<<"$said" || true)
        [[ -z $said ]] || fail "$file" ImageMagick "$said"
    fi
    if command -v vips >/dev/null; then
        said=$(vips copy "$file" copy.v 2>&1 || echo "exit $?")
        # libvips 8.14 reads colour from an ICC profile alone, and says so of the colour box every AVIF
        # carries (libheif's own heif-enc writes the same)
        [[ $file == *.avif ]] && said=$(grep -v 'ignoring nclx profile' <<<"$said" | grep -v '^$' || true)
        [[ -z $said ]] || fail "$file" libvips "$said"
    fi
    if [[ -n $pil ]]; then
        said=$($pil -W error -c 'import sys
from PIL import Image
suffix = "." + sys.argv[1].rsplit(".", 1)[1]
if suffix in Image.registered_extensions():
    with Image.open(sys.argv[1]) as picture:
        picture.load()
        picture.getexif()' "$file" 2>&1 || echo "exit $?")
        [[ -z $said ]] || fail "$file" PIL "$said"
    fi
done
# an AVIF of a picture without a profile says it is sRGB, where it said "unspecified"
said=$(exiftool -s3 -ColorPrimaries -TransferCharacteristics out/tagged.avif | tr '\n' ' ')
[[ $said == "BT.709 sRGB or sYCC " ]] || fail out/tagged.avif exiftool "colour box: $said"
# a PNG's title is kept as it was in a PNG, and in the XMP of a JPEG
said=$(exiftool -s3 -PNG:Title out/tagged.png)
[[ $said == "Harbour at dawn" ]] || fail out/tagged.png exiftool "title: $said"
said=$(exiftool -s3 -XMP-dc:Title out/tagged.jpg)
[[ $said == "Harbour at dawn" ]] || fail out/tagged.jpg exiftool "title: $said"
[[ $failures == 0 ]] || exit 1
echo "outside readers: $(find out -name '*.*' ! -name '*.json' ! -name '*.xml' | wc -l) files read without a warning"
