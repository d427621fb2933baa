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
appstreamcli validate --no-net "$resources/io.github.tavik.Tavik.metainfo.xml"
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$doc/tavik.1" 2>&1)
    [[ -z $warnings ]] || { echo "$warnings"; exit 1; }
fi
for size in 16 32 48 64 128 256; do
    [[ $(identify -format '%wx%h' "$resources/icons/tavik_$size.png") == "${size}x$size" ]] ||
        { echo "icon tavik_$size.png is not $size x $size"; exit 1; }
done
echo "desktop files: all valid"
