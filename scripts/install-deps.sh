#!/usr/bin/env bash
# Installs, with apt, everything the build, the tests and the screenshots need
# on a Debian machine that starts with only the compiler, CMake, GoogleTest
# and Google Benchmark. Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
    # JUCE 7 modules with the VST3 SDK headers and JUCE's CMake package
    juce-modules-source
    pkg-config ninja-build
    # applies our mends to build-tree copies of two framework wrapper sources
    patch
    # the system libraries Debian's JUCE links instead of its bundled copies
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    # JUCE's Linux back ends: audio, windows, fonts
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl1-mesa-dev
    # the faceplate's text uses the system's default sans-serif typeface
    fonts-dejavu-core
    # a virtual display for the GUI tests and screenshots
    xvfb xauth x11-utils xdotool imagemagick python3
    # sanitizer and fuzzing builds
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
