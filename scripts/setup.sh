# Shared by scripts/run, scripts/test and scripts/bench: installs the Debian packages the build and the
# tests need, where any is missing. Sourced, not run.

tavik_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins
    libgtest-dev libbenchmark-dev zlib1g-dev libzstd-dev
    liblcms2-dev libexiv2-dev libjpeg-dev libpng-dev libtiff-dev libwebp-dev libheif-dev libzip-dev libgs-common
    libisal-dev libdeflate-dev
    xvfb xdotool imagemagick x11-utils openbox libx11-dev fonts-dejavu-core fonts-liberation
    desktop-file-utils appstream groff-base parallel
)

tavik_install_missing() {
    local missing=()
    for p in "${tavik_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

tavik_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    echo "$n"
}
