#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, when it is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3 openssl unzip
  python3-pefile # publish-bootstrapper reads a Windows program's version and release keys with it
  g++-mingw-w64-x86-64 wine wine64
  libcurl4-openssl-dev libssl-dev
  zlib1g-dev libz-mingw-w64-dev # deflate, for unpacking a Java runtime (the Windows build links it in)
  googletest libgtest-dev libgmock-dev
  osslsigncode valgrind
  nsis # tools/build-installer builds the Windows setup program with makensis
  time # GNU time: the peak memory of a run of the program
  clang-format-14 # scripts/format.sh: the version whose format .clang-format describes
  libclang-rt-14-dev # libFuzzer's FuzzedDataProvider.h: the fuzz targets build in the sanitizer build too
  openjdk-17-jdk-headless libguava-java
  nginx # serves the first-release page's releases (the first_release_page test)
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
