# Sourced by the set-up scripts: install_missing PKG... installs the Debian
# packages among PKG that are not installed yet, as root or through sudo.
# It downloads nothing else.

install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# as_root COMMAND...: runs COMMAND as root, itself or through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Need root (or sudo) to run: $*" >&2
        return 1
    fi
}

# What building the project needs (libusb-1.0: the reader library's USB
# transport on Linux; libsystemd: the local service's journal entries;
# ccache, through which the presets compile).
BUILD_PACKAGES=(cmake make g++ ccache pkg-config qt6-base-dev libopenjp2-7-dev libgtest-dev libgmock-dev
                libboost1.81-dev libboost-json1.81-dev libusb-1.0-0-dev libsystemd-dev)
# The USB transport's tests: umockdev stands in for the USB devices
# (sysfs, the device nodes and their usbdevfs requests).
USB_TEST_PACKAGES=(umockdev libumockdev-dev)
# The local service's browser test: Chromium and Node (playwright-core comes
# from the npm registry through tests/browser/package-lock.json).
BROWSER_TEST_PACKAGES=(chromium nodejs)
# A CJK font, without which every Chinese character is drawn as a box.
FONT_PACKAGES=(fonts-wqy-microhei)
# The layout check of the sources (scripts/check-format).
FORMAT_CHECK_PACKAGES=(clang-format)
# The naming check of the sources (scripts/check-names, run by the native
# stage's tests): clang-tidy's readability-identifier-naming.
NAMES_CHECK_PACKAGES=(clang-tidy)
# The published list the card's country table is checked against
# (card/generate_iso3166.py --check) and the interpreter of that check and
# of scripts/check-links.
TABLE_CHECK_PACKAGES=(iso-codes python3)
# The references' checks (tests/reference): the card object's JSON Schema
# (draft 2020-12) validated against the programs' output.
REFERENCE_TEST_PACKAGES=(python3 python3-jsonschema)
# What the package test needs besides the build: dpkg-shlibdeps (dpkg-dev),
# lintian and desktop-file-validate.
PACKAGE_TEST_PACKAGES=(dpkg-dev lintian desktop-file-utils)

# configure_and_build PRESET [CMAKE_ARGS...]: configures and builds one of
# CMakePresets.json's builds, run from the source tree ROOT.
configure_and_build() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)")
}

# What the Windows stage's tests use besides the build: curl, the HTTP client
# the tray test talks to the service with, and the time zone database its
# TZ=Asia/Shanghai needs (on a minimal system /usr/share/zoneinfo can be
# missing, and every zone silently becomes UTC).
WINDOWS_TEST_PACKAGES=(curl tzdata)
# Signing the Windows deliveries (scripts/package-windows --sign-...):
# osslsigncode; for a key on a PKCS#11 token also OpenSSL's pkcs11 engine,
# through which osslsigncode reaches the token's module.
SIGNING_PACKAGES=(osslsigncode)
PKCS11_SIGNING_PACKAGES=(libengine-pkcs11-openssl)
# The signing test (tests/packaging/signing_test.sh) besides those: socat
# serves its own timestamp authority (openssl ts) over HTTP, SoftHSM is its
# PKCS#11 token, unzip opens the zip, openssl makes the keys.
WINDOWS_TEST_PACKAGES+=("${SIGNING_PACKAGES[@]}" "${PKCS11_SIGNING_PACKAGES[@]}" socat softhsm2 unzip openssl)
# xmllint checks Group Policy's templates (tests/packaging/policy_templates_test.sh).
WINDOWS_TEST_PACKAGES+=(libxml2-utils)

# What the Windows cross-build and its tests under Wine need: the MinGW-w64
# compilers of the posix thread model, 64-bit Wine, the tools to unpack
# Debian's source packages of OpenJPEG and GoogleTest, Boost's headers, the
# virtual X display the window's tests draw on, and wixl and msitools
# (msibuild, msiinfo), which write and read the installer packages, and
# the interpreter of packaging/windows/markdown-to-text (the guides as text).
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
                        binutils-mingw-w64-i686 wine64 dpkg-dev cmake make zip libboost1.81-dev xvfb
                        wixl msitools python3)

# locale_in_effect NAME: true when the locale NAME exists and its character
# set is UTF-8. A locale that is named but missing leaves a program in the
# C locale (ASCII), which the C library only tells on standard error.
locale_in_effect() {
    local charmap
    charmap=$(LC_ALL=$1 locale charmap 2>&1) && [ "$charmap" = UTF-8 ]
}

# use_utf8_locale: this process and its children run in C.UTF-8 (built into
# Debian's C library), whatever the caller's locale was: Wine maps Windows
# file names to Unix ones in the locale's character set, so Chinese folder
# names need a UTF-8 locale. Tests that want another locale set it
# themselves.
use_utf8_locale() {
    local variable
    for variable in $(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
    unset LANGUAGE
    export LANG=C.UTF-8
    locale_in_effect "$LANG" || { echo "the C.UTF-8 locale is not available here" >&2; return 1; }
}

# The Chinese locale the Windows tests give Wine (LANG=zh_CN.UTF-8), so that
# Windows' code page is 936 (GBK) as on Chinese systems; made from the
# locales package's sources when missing, and checked to be in effect.
ensure_chinese_locale() {
    locale_in_effect zh_CN.UTF-8 && return 0
    install_missing locales
    echo "Making the zh_CN.UTF-8 locale" >&2
    if [ "$(id -u)" -eq 0 ]; then
        localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
    else
        sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
    fi
    locale_in_effect zh_CN.UTF-8 || { echo "the zh_CN.UTF-8 locale could not be made" >&2; return 1; }
}

# What the arm64 (aarch64) cross-build and its tests under emulation need:
# Debian's cross compiler, the user-mode emulator, Qt's host tools (moc) and
# the libraries of BUILD_PACKAGES for arm64 beside the host's (multiarch;
# add_arm64_architecture first). The package test runs on the host's dpkg-dev.
ARM64_BUILD_PACKAGES=(g++-aarch64-linux-gnu qemu-user-static qt6-base-dev-tools cmake make pkg-config
                      qt6-base-dev:arm64 libopenjp2-7-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
                      libboost1.81-dev:arm64 libboost-json1.81-dev:arm64 libusb-1.0-0-dev:arm64
                      libsystemd-dev:arm64)
# The USB tests' umockdev for arm64: its library and GLib's development files
# for arm64 (multiarch) and the host's umockdev.h, the same for every
# architecture. Its preload library comes from unpack_arm64_umockdev_preload.
ARM64_BUILD_PACKAGES+=(libumockdev0:arm64 libglib2.0-dev:arm64 libumockdev-dev)

# unpack_arm64_umockdev_preload DIR: Debian's umockdev package for arm64,
# which holds the preload library the arm64 USB tests run with, unpacked
# (DIR/usr/lib/aarch64-linux-gnu/libumockdev-preload.so.0), at the version
# of the installed libumockdev0:arm64. Neither the host's umockdev nor the
# arm64 one is multiarch, so only one of them can be installed: the arm64
# one is fetched with `apt-get download` (refreshing apt's lists once when
# they no longer hold that version) and unpacked with `dpkg -x`, once per
# version, into the user's cache folder; DIR links to it.
# REQUIRES: scripts/buildcache.sh sourced.
unpack_arm64_umockdev_preload() {
    local dir=$1 version stored
    version=$(dpkg-query -W -f='${Version}' libumockdev0:arm64)
    stored="$(cache_root)/umockdev-arm64/$(cache_key umockdev "$version")"
    stored_folder "$stored" download_arm64_umockdev "$version" || return
    mkdir -p "$(dirname "$dir")"
    rm -rf "$dir"
    ln -sfn "$stored" "$dir"
}
download_arm64_umockdev() {  # VERSION FOLDER
    local version=$1 into=$2 download
    echo "Unpacking umockdev:arm64 $version into $into" >&2
    download=$(mktemp -d)
    # Downloading as root, apt would warn that its own user cannot write here.
    local options=()
    [ "$(id -u)" -eq 0 ] && options=(-o APT::Sandbox::User=root)
    if ! (cd "$download" && apt-get download -qq "${options[@]}" "umockdev:arm64=$version"); then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
            (cd "$download" && apt-get download -qq "${options[@]}" "umockdev:arm64=$version") ||
            { rm -rf "$download"; return 1; }
    fi
    dpkg -x "$download"/umockdev_*_arm64.deb "$into"
    local status=$?
    rm -rf "$download"
    return $status
}

# add_arm64_architecture: lets apt install arm64 packages (dpkg --add-architecture),
# as root or through sudo; apt reads arm64's package lists at its next update.
add_arm64_architecture() {
    dpkg --print-foreign-architectures | grep -qx arm64 && return 0
    echo "Adding the arm64 architecture to dpkg" >&2
    if [ "$(id -u)" -eq 0 ]; then
        dpkg --add-architecture arm64
    else
        sudo dpkg --add-architecture arm64
    fi
}
