#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# One package a line.
packages=(
  cmake
  ninja-build
  g++
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libgsf-1-dev
  libsqlite3-dev
  libgsf-bin
  python3-olefile
  unicode-data
  libjemalloc-dev
  libmimalloc-dev
  libfast-float-dev
  libboost-dev
  zlib1g-dev
  liblz4-dev
  libssl-dev
  openssl
  libtirpc-dev
  libcsv-dev
  python3
  curl
  libcurl4-gnutls-dev
  gdb
  wixl
  msitools
  binutils
  python3-pefile
  binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64
  qt6-base-dev
  qt6-qpa-plugins
  fonts-dejavu-core
  xvfb
  xauth
  clang
  libclang-rt-dev
  llvm
  lld
  libxml2-utils
  libxml2-dev
  locales
  python3-lxml
  python3-xmlschema
  python3-owslib
  python3-numpy
  python3-shapely
  python3-scipy
  qhull-bin
  libqhull-dev
  octave
  octave-signal
  libgsl-dev
  libeigen3-dev
  libcups2-dev
  cups
  printer-driver-cups-pdf
  wine64
  wine
  apache2
  apache2-utils
  squid
  libproxy-dev
  libproxy1-plugin-webkit
  nginx
  tmux
  liblua5.4-dev
  lua5.4
  libproj-dev
  proj-data
  python3-pyproj
  proj-bin
  gdal-bin
  python3-gdal
  libcairo2-dev
  libpango1.0-dev
  libpng-dev
  libjpeg62-turbo-dev
  python3-cairo
  python3-pil
  pngcheck
  poppler-utils
  ghostscript
  libgdal-dev
  libdeflate-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
