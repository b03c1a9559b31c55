#!/usr/bin/env bash
# Makes a setup program for another product from a built one, without
# compiling: its configuration and installer package (and optionally its
# banner) replace the built-in ones; every other resource of the built
# program (the message file, the icons, ...) is kept as it is.
#
#   make-setup.sh [-b banner.bmp] [-r respack] setrovin configuration.xml package.msi output
#
# configuration.xml may be UTF-8 or UTF-16 (with its byte-order mark); it is
# stored as UTF-16.  The Qt back end's library beside setrovin is copied
# beside output.  respack is found beside this script's build tree
# (build/release/tools/respack/respack) unless -r names it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
banner=""
respack=""
while getopts "b:r:" option; do
  case "$option" in
    b) banner="$OPTARG" ;;
    r) respack="$OPTARG" ;;
    *) echo "usage: $0 [-b banner.bmp] [-r respack] setrovin configuration.xml package.msi output" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 4 ]; then
  echo "usage: $0 [-b banner.bmp] [-r respack] setrovin configuration.xml package.msi output" >&2
  exit 2
fi
program="$1" configuration="$2" package="$3" output="$4"
if [ -z "$respack" ]; then
  for candidate in "$root/build/release/tools/respack/respack" "$root/build/tools/respack/respack"; do
    [ -x "$candidate" ] && respack="$candidate" && break
  done
fi
[ -x "$respack" ] || { echo "respack not found: build the project first or name it with -r" >&2; exit 1; }
for file in "$program" "$configuration" "$package" ${banner:+"$banner"}; do
  [ -f "$file" ] || { echo "no such file: $file" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$(head -c 2 "$configuration" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
  cp "$configuration" "$work/configuration.xml"
else
  python3 "$here/setup_resources.py" utf16 "$configuration" "$work/configuration.xml"
fi
# Every resource of the program, less the ones this product replaces.  The
# copy goes to /dev/null: without an output file objcopy would rewrite the
# program itself, which fails while the program runs.
objcopy --dump-section ".zovres=$work/original.res" "$program" /dev/null
replaced=(CUSTOM/RES_CONFIGURATION BINARY/QUARLEX_FILE)
[ -n "$banner" ] && replaced+=(CUSTOM/RES_BANNER)
python3 "$here/setup_resources.py" extract "$work/original.res" "$work" "${replaced[@]}"
cp "$package" "$work/product.msi"
{
  echo "CUSTOM RES_CONFIGURATION 1033 configuration.xml"
  echo "BINARY QUARLEX_FILE 1033 product.msi"
  if [ -n "$banner" ]; then
    cp "$banner" "$work/banner.bmp"
    echo "CUSTOM RES_BANNER 1033 banner.bmp"
  fi
} >> "$work/resources.txt"
"$respack" -o "$work/resources.res" "$work/resources.txt"
cp "$program" "$output"
objcopy --update-section ".zovres=$work/resources.res" "$output"
# The Qt back end's library goes with the program, which loads it from its
# own folder; without it the made program has no Qt user interface.
qt="$(dirname "$program")/libzovuiqt.so"
if [ -f "$qt" ]; then
  [ "$qt" -ef "$(dirname "$output")/libzovuiqt.so" ] || cp "$qt" "$(dirname "$output")/libzovuiqt.so"
else
  echo "note: no $qt beside the program: the made program runs without Qt" >&2
fi
echo "Made $output"
