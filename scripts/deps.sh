# Sourced by scripts/run, scripts/test and scripts/package: installs the Debian packages the project needs
# when any is missing (as root through apt-get; otherwise prints the line to run and stops).
PC98_PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  libfreetype-dev xfonts-shinonome libcli11-dev libsdl2-dev libx11-dev libxfixes-dev libxtst-dev
  libxdamage-dev xvfb xdotool
  imagemagick x11-apps openbox clang-14 libclang-rt-14-dev llvm-14 clang-format dosfstools mtools
  dpkg-dev lintian pandoc desktop-file-utils shellcheck"

pc98_need_packages() {
    local missing="" p
    for p in $PC98_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq $missing >/dev/null || {
            echo "apt-get could not install:$missing" >&2; exit 1; }
    else
        echo "missing packages; run as root:" >&2
        echo "  apt-get update && apt-get install -y$missing" >&2
        exit 1
    fi
}

# pc98_build DIR [CMAKE ARGS...]: configures (once) and builds the project in DIR.
pc98_build() {
    local dir=$1; shift
    cmake -S "$PC98_ROOT" -B "$dir" "$@" >/dev/null || exit 1
    cmake --build "$dir" -j "$(nproc)" || exit 1
}
