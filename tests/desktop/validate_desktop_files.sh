#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators; the man page formats without
# warnings. Usage: validate_desktop_files.sh path/to/resources path/to/doc
set -euo pipefail
resources=$1 doc=$2
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "desktop files: $tool is missing"; exit 1; }
done
desktop-file-validate "$resources/tavik.desktop"
grep -qx 'Exec=tavik %f' "$resources/tavik.desktop"
grep -qx 'Categories=Graphics;RasterGraphics;' "$resources/tavik.desktop"
# every kind of picture the program reads opens from the file manager
types=$(sed -n 's/^MimeType=//p' "$resources/tavik.desktop" | tr ';' '\n')
for type in image/bmp image/jpeg image/png image/gif image/vnd.microsoft.icon image/x-portable-bitmap \
            image/x-portable-graymap image/x-portable-pixmap image/x-xbitmap image/x-xpixmap image/tiff \
            image/webp image/heif image/heic image/avif image/openraster; do
    grep -qx "$type" <<<"$types" || { echo "desktop entry: MimeType lacks $type"; exit 1; }
done
appstreamcli validate --no-net "$resources/io.github.tavik.Tavik.metainfo.xml"
if command -v groff >/dev/null; then
    for page in "$doc"/*.1; do
        warnings=$(groff -man -ww -z "$page" 2>&1)
        [[ -z $warnings ]] || { echo "$page: $warnings"; exit 1; }
    done
fi
for size in 16 32 48 64 128 256; do
    [[ $(identify -format '%wx%h' "$resources/icons/tavik_$size.png") == "${size}x$size" ]] ||
        { echo "icon tavik_$size.png is not $size x $size"; exit 1; }
done
echo "desktop files: all valid"
