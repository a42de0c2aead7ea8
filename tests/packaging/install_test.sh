#!/usr/bin/env bash
# install_test.sh SOURCE_DIR: a packager's build of the program alone (no tests, no
# benchmarks), `make install` into a DESTDIR under a PREFIX of its own, the installed
# program run from there, then `make package` and the .deb: its contents, whether its
# dependencies resolve, and an install with dpkg into a scratch root.
set -u
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/checks.sh"

build=$work/build
prefix=/opt/tagsmith-install-test
stage=$work/stage
# A make that runs this test must not hand its own variables (BUILD=...) to these.
unset MAKEFLAGS MFLAGS MAKELEVEL
make_args=(-C "$source" BUILD="$build" PREFIX="$prefix" JOBS="${JOBS:-4}"
           CMAKE_ARGS="-DTAGSMITH_WERROR=ON -DBUILD_TESTING=OFF -DTAGSMITH_BENCH=OFF")

# make run builds the program and the samples and says nothing of it: here, without a
# terminal, the wizard's refusal and the note on the printer file are all that is printed.
make "${make_args[@]}" run </dev/null >"$work/run.log" 2>&1
if grep -q "this program needs a terminal" "$work/run.log" && [ -s "$build/samples/GRSTAR.DAT" ] &&
   ! grep -qE '^\[[0-9]+/[0-9]+\]|pixels|graphics' "$work/run.log"; then
  echo "ok: make run built the program and the samples quietly ($(wc -l <"$work/run.log") lines)"
else
  fail "make run: $(head -20 "$work/run.log")"
fi

if ! make "${make_args[@]}" install DESTDIR="$stage" >"$work/install.log" 2>&1; then
  tail -40 "$work/install.log"
  echo "FAIL: make install"
  exit 1
fi
echo "ok: make install of a build without tests and benchmarks"
[ ! -e "$prefix" ] && echo "ok: nothing written outside DESTDIR" || fail "$prefix exists outside DESTDIR"

root=$stage$prefix
for file in bin/tagsmith \
            share/tagsmith/samples/GLIFS.DAT share/tagsmith/samples/GLIFS.NAM \
            share/tagsmith/samples/GRSTAR.DAT share/tagsmith/samples/GRSTAR.NAM \
            share/tagsmith/samples/PARTY.SHP share/tagsmith/samples/PARTY.SDR \
            share/man/man1/tagsmith.1 share/man/man1/tagsmith-doctor.1 \
            share/man/man1/tagsmith-preview.1 share/man/man1/tagsmith-lib.1 \
            share/man/man1/tagsmith-printers.1 \
            share/doc/tagsmith/TAGSMITH.DOC libexec/tagsmith/tagsmith-pages.so \
            libexec/tagsmith/tagsmith-drawing.so; do
  [ -s "$root/$file" ] || fail "$file is not installed"
done
echo "ok: installed files checked"
# Installed as the package installs it: stripped, without the build's debug information.
if readelf -S "$root/bin/tagsmith" | grep -q '\.debug_info'; then
  fail "bin/tagsmith is installed with its debug information (not stripped)"
else
  echo "ok: the installed program is stripped"
fi
# The installed program finds its page printer module (the printer itself is not there).
pages=$(env -i PATH="$PATH" TAGSMITH_PRINTER="ipp://127.0.0.1:9/ipp/print" "$root/bin/tagsmith" doctor 2>&1)
case $pages in
  *"cannot load"*) fail "the installed program cannot load its page printer module: $(grep -m1 'cannot load' <<<"$pages")" ;;
  *"DEVICE UNAVAILABLE"*) echo "ok: the installed program loads its page printer module" ;;
  *) fail "doctor says nothing of an ipp:// printer: $pages" ;;
esac

# A program that draws finds the drawing module installed with it; one that does not
# draw (the wizard, doctor, print) loads no drawing library.
drawn() {  # drawn PROGRAM FOLDER: a preview to PDF through the installed module
  printf '\033@\033A\010HELLO\r\n' | "$1" preview -o "$2/hello.pdf" 2>"$2/preview.log" &&
    head -c 5 "$2/hello.pdf" | grep -q '%PDF-'
}
drawn "$root/bin/tagsmith" "$work" && echo "ok: installed preview draws a PDF" ||
  fail "installed preview to PDF: $(cat "$work/preview.log")"
if ldd "$root/bin/tagsmith" | grep -Eq 'libcairo|libpng|libX11|libfreetype|libfontconfig'; then
  fail "the program links a drawing library: $(ldd "$root/bin/tagsmith" | grep -E 'cairo|png|X11|freetype|fontconfig')"
else
  echo "ok: the program links no drawing library"
fi
cmp -s "$root/share/doc/tagsmith/TAGSMITH.DOC" "$source/docs/TAGSMITH.DOC" || fail "TAGSMITH.DOC differs from docs/"

# The installed program, run from the staging folder, finds the samples installed with it.
check "installed --version" "$("$root/bin/tagsmith" --version)" "tagsmith 1.0"
check "installed doctor --samples" "$("$root/bin/tagsmith" doctor --samples)" "$root/share/tagsmith/samples"
report=$(cd "$root/share/tagsmith/samples" && env -i PATH="$PATH" TERM=xterm LC_ALL=C.UTF-8 \
         TAGSMITH_PRINTER="$work/labels.prn" "$root/bin/tagsmith" doctor)
check "installed doctor in the sample folder" "$?" "0"
for library in GLIFS.DAT GRSTAR.DAT PARTY.SHP; do
  grep -q "found    $library" <<<"$report" || fail "doctor does not find $library among the installed samples"
done

# The README's first recipe, as an ordinary user: the samples' folder is the package's and
# cannot be written, so the PDF goes to the user's home.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  home=$work/home
  mkdir -p "$home" && chown 65534:65534 "$home"
  as_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
      env -i PATH="$root/bin:/usr/bin:/bin" HOME="$home" TERM=xterm LC_ALL=C.UTF-8 "$@"
  }
  samples=$(as_user tagsmith doctor --samples)
  out=$(cd "$samples" && as_user TAGSMITH_PRINTER="|tagsmith preview -o labels.pdf" tagsmith doctor 2>&1)
  check "doctor on a recipe that writes into the samples' folder" "$?" "1"
  grep -q "labels.pdf, but $samples cannot be written" <<<"$out" || fail "doctor does not say the folder cannot be written: $out"
  out=$(cd "$samples" && as_user TAGSMITH_PRINTER="|tagsmith preview -o $home/labels.pdf" tagsmith doctor 2>&1)
  check "doctor on the README's recipe" "$?" "0"
  out=$(cd "$samples" && as_user TAGSMITH_PRINTER="|tagsmith preview -o $home/labels.pdf" \
        tagsmith print --library GRSTAR.DAT --graphic STAR --line "Ann Smith" --printer ibm 2>&1)
  check "print through the README's recipe as an ordinary user" "$?" "0"
  [ -s "$home/labels.pdf" ] && echo "ok: the recipe wrote ~/labels.pdf" || fail "no labels.pdf in the user's home: $out"
else
  echo "skipped: the recipe as an ordinary user needs root and setpriv"
fi

if ! make "${make_args[@]}" package >"$work/package.log" 2>&1; then
  tail -40 "$work/package.log"
  echo "FAIL: make package"
  exit 1
fi
deb=$(ls "$build"/tagsmith_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: make package left no .deb in $build"; exit 1; }
echo "ok: make package built $(basename "$deb")"
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tagsmith ./usr/share/tagsmith/samples/GRSTAR.DAT ./usr/share/man/man1/tagsmith.1 \
            ./usr/share/man/man1/tagsmith-doctor.1 ./usr/share/doc/tagsmith/TAGSMITH.DOC \
            ./usr/libexec/tagsmith/tagsmith-drawing.so; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
check "package name" "$(dpkg-deb -f "$deb" Package)" "tagsmith"
# ncursesw is linked into the program where its archive is installed; otherwise the
# package depends on the shared library.
if ldd "$build/tagsmith" | grep -q libncursesw; then
  grep -q "libncursesw6" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package does not depend on libncursesw6"
else
  grep -q "libc6" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package does not depend on libc6"
fi
if command -v apt-get >/dev/null; then
  if apt-get install -s "$deb" >"$work/apt.log" 2>&1; then
    echo "ok: its dependencies resolve here"
  else
    fail "apt-get install -s: $(tail -5 "$work/apt.log")"
  fi
fi

# Into a scratch root: the host's libraries stand in for the packages it depends on.
scratch=$work/root
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
not_root=(); [ "$(id -u)" -eq 0 ] || not_root=(--force-not-root --force-bad-path)
if dpkg --root="$scratch" --log=/dev/null --force-depends "${not_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1; then
  check "dpkg -i into a scratch root" "$(dpkg --root="$scratch" -s tagsmith 2>/dev/null | grep '^Status:')" \
        "Status: install ok installed"
  check "packaged --version" "$("$scratch/usr/bin/tagsmith" --version)" "tagsmith 1.0"
  check "packaged doctor --samples" "$("$scratch/usr/bin/tagsmith" doctor --samples)" "$scratch/usr/share/tagsmith/samples"
  drawn "$scratch/usr/bin/tagsmith" "$work" && echo "ok: packaged preview draws a PDF" ||
    fail "packaged preview to PDF: $(cat "$work/preview.log")"
else
  fail "dpkg -i into a scratch root: $(tail -5 "$work/dpkg.log")"
fi

echo "install test: $failures failures"
[ "$failures" -eq 0 ]
