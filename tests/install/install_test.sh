#!/usr/bin/env bash
# `cmake --install` of the build tree, as a user into a prefix of their own
# and as a packager with DESTDIR, each into a temporary folder:
# - the trees hold the build tree's files and nothing outside the prefix,
#   every installed file is in the install manifest and nothing else is;
# - the menu entry passes desktop-file-validate and starts the installed
#   program by its absolute path; the MIME types and every icon size are
#   there and each icon is a whole picture of its size;
# - without DESTDIR the desktop's caches know the record formats, with
#   DESTDIR they are left alone;
# - installing again changes nothing; removing the files the manifest lists
#   leaves no file in the prefix.
#
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR APP_FOLDER INSTALL_APPDIR PROGRAM...
#   APP_FOLDER: the build's program folder (KVS_DATA_ROOT); PROGRAM: the
#   built programs that install beside kvshogi (kvthink, kvrecord).
set -uo pipefail

if [ $# -lt 5 ]; then
  echo "usage: $0 CMAKE BUILD_DIR SOURCE_DIR APP_FOLDER INSTALL_APPDIR PROGRAM..." >&2
  exit 2
fi
CMAKE=$1 BUILD=$2 SOURCE=$3 APP=$4 APPDIR=$5
shift 5
PROGRAMS=("$APP/kvshogi" "$APP/updater" "$@")
ICON_SIZES=(16 32 48 64 128 256)
MIME_TYPES=(application/x-shogi-kif application/x-shogi-ki2 application/x-shogi-csa)

WORK=$(mktemp -d /tmp/kvs-install-XXXXXX)
MANIFEST="$BUILD/install_manifest.txt"
# A manifest kept from a real install stays as it was.
if [ -e "$MANIFEST" ]; then cp -p "$MANIFEST" "$WORK/kept-manifest"; fi
cleanup() {
  if [ -e "$WORK/kept-manifest" ]; then cp -p "$WORK/kept-manifest" "$MANIFEST"; else rm -f "$MANIFEST"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# The caches' tools and xdg-mime look only here, and nothing of the real
# user's is touched.
mkdir -p "$WORK/home"
export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_DIRS XDG_CURRENT_DESKTOP DESKTOP_SESSION DESTDIR

# Every file and link under a folder: type, path, mode and content digest or
# link target. One process for the whole tree: a process per file costs
# minutes on a busy machine.
listing() {
  python3 - "$1" <<'EOF'
import hashlib, os, stat, sys
root = sys.argv[1]
rows = []
for folder, dirs, files in os.walk(root):
    for name in dirs + files:
        path = os.path.join(folder, name)
        rel = "./" + os.path.relpath(path, root)
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            rows.append((rel, f"L {rel} -> {os.readlink(path)}"))
        elif stat.S_ISREG(st.st_mode):
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            rows.append((rel, f"F {rel} {stat.S_IMODE(st.st_mode):o} {digest.hexdigest()}"))
for _, row in sorted(rows, key=lambda r: r[0].encode("utf-8", "surrogateescape")):
    print(row)
EOF
}

# check_png PNG_FILE SIZE [PNG_FILE SIZE...]: each a PNG of SIZE x SIZE with
# alpha that decodes whole (chunk checksums, the compressed rows, the row
# filters), transparent in its corners, with the piece's wood and the dark
# face in it. Prints each icon that fails (size, file: why).
check_png() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib

class Bad(Exception):
    pass

def check(path, size):
    data = open(path, "rb").read()
    def die(why):
        raise Bad(why)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        die("not a PNG file")
    pos, ihdr, idat, ended = 8, None, b"", False
    while pos + 12 <= len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            die(f"bad checksum in chunk {kind!r}")
        if kind == b"IHDR":
            ihdr = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
        pos += 12 + n
    if ihdr is None or not ended:
        die("header or end missing")
    w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (w, h) != (size, size):
        die(f"{w} x {h}, not {size} x {size}")
    if depth != 8 or colour != 6 or interlace != 0:
        die(f"depth {depth}, colour type {colour}, interlace {interlace}: not 8-bit RGBA")
    raw = zlib.decompress(idat)
    stride = w * 4
    if len(raw) != h * (stride + 1):
        die("the image data does not match its size")
    rows, prev = [], bytearray(stride)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0: die(f"unknown row filter {kind}")
        rows.append(line)
        prev = line
    px = lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])
    if any(px(x, y)[3] != 0 for x, y in ((0, 0), (w - 1, 0))):
        die("the top corners are not transparent")
    solid = [px(x, y) for y in range(h) for x in range(w) if px(x, y)[3] == 255]
    wood = sum(1 for r, g, b, _ in solid if r > 180 and g > 130 and b < 160)
    dark = sum(1 for r, g, b, _ in solid if max(r, g, b) < 90)
    if len(solid) < w * h // 3 or wood < w * h // 5 or dark < 2:
        die(f"no piece drawn: {len(solid)} solid, {wood} wood, {dark} dark pixels of {w * h}")

failed = False
for path, size in zip(sys.argv[1::2], sys.argv[2::2]):
    try:
        check(path, int(size))
    except Exception as why:  # a cut or garbled file fails the same way
        print(f"{size} {path}: {why}")
        failed = True
sys.exit(1 if failed else 0)
EOF
}

# The desktop entry's Exec value without its field code, as a shell word
# list: the program's path.
exec_path() {
  python3 - "$1" <<'EOF'
import shlex, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = line[5:].rstrip("\n")
        # The string's own escapes, then the command line's quoting.
        value = value.replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
        words = shlex.split(value)
        if words[1:] != ["%f"]:
            sys.exit(f"Exec is not PROGRAM %f: {value}")
        print(words[0].replace("%%", "%"))
        break
else:
    sys.exit("no Exec line")
EOF
}

# run_install TOP PREFIX DESTDIR LOG: one install; the manifest copied to LOG.manifest.
run_install() {
  local prefix=$2 destdir=$3 log=$4
  if ! DESTDIR="$destdir" "$CMAKE" --install "$BUILD" --prefix "$prefix" > "$log" 2>&1; then
    fail "cmake --install --prefix $prefix (DESTDIR '$destdir') failed:"
    tail -20 "$log" >&2
    return 1
  fi
  cp "$MANIFEST" "$log.manifest"
}

# check_tree NAME TOP ROOT PREFIX HOOKS: the tree under TOP after an install
# whose files landed in ROOT (= DESTDIR + PREFIX); HOOKS yes when the caches
# were to be refreshed.
check_tree() {
  local name=$1 top=$2 root=$3 prefix=$4 hooks=$5 manifest=$6
  # Nothing outside the prefix; the manifest (which names the files as on
  # the target system, without DESTDIR) and the tree agree.
  local outside
  outside=$(find "$top" -mindepth 1 \( -type f -o -type l \) ! -path "$root/*" | head -5)
  [ -z "$outside" ] && [ -z "$(find "$HOME" -mindepth 1 | head -1)" ] ||
    fail "$name: files outside the prefix: $outside $(find "$HOME" -mindepth 1 | head -3)"
  if grep -v -F "$prefix/" "$manifest" | grep -q .; then
    fail "$name: the manifest lists paths outside the prefix: $(grep -v -F "$prefix/" "$manifest" | head -3)"
  fi
  local on_disk listed
  on_disk=$(cd "$top" && find "$PWD" -mindepth 1 \( -type f -o -type l \) | sort)
  listed=$(sed "s|^|$destdir|" "$manifest" | sort -u)
  [ "$on_disk" = "$listed" ] ||
    fail "$name: the tree and the manifest differ:"$'\n'"$(diff <(echo "$on_disk") <(echo "$listed") | head -10)"

  # The program's folder holds the build tree's files: the programs, and
  # every folder and file the build lays out beside kvshogi, whole.
  local lib="$root/$APPDIR"
  for folder in data bitmaps wave joseki help; do
    [ -d "$lib/$folder" ] || fail "$name: no $folder folder installed"
  done
  for entry in "$lib"/*; do
    local base
    base=$(basename "$entry")
    local built="$APP/$base"
    for program in "${PROGRAMS[@]}"; do
      [ "$(basename "$program")" = "$base" ] && built=$program
    done
    if [ -d "$entry" ]; then
      # The voice clips' size cache is written beside them by a run, not
      # built: runs from the build tree (the tests) may have left one.
      diff -r -q -x 0cache.dat "$built" "$entry" > "$WORK/diff" 2>&1 ||
        fail "$name: $base/ differs from the build's:"$'\n'"$(head -5 "$WORK/diff")"
    else
      cmp -s "$built" "$entry" || fail "$name: $base is not the build's $built"
    fi
  done
  for program in "${PROGRAMS[@]}" kvshogi.conf updater-editions.txt; do
    [ -e "$lib/$(basename "$program")" ] || fail "$name: $(basename "$program") is not installed"
  done
  for program in "${PROGRAMS[@]}"; do
    [ -x "$lib/$(basename "$program")" ] || fail "$name: $(basename "$program") cannot be run"
  done
  [ "$(readlink "$root/bin/kvshogi")" = "../$APPDIR/kvshogi" ] ||
    fail "$name: bin/kvshogi is '$(readlink "$root/bin/kvshogi")', not a link to ../$APPDIR/kvshogi"
  [ "$root/bin/kvshogi" -ef "$lib/kvshogi" ] || fail "$name: bin/kvshogi does not lead to the program"

  # The desktop's files.
  local entry="$root/share/applications/kvshogi.desktop"
  if desktop-file-validate "$entry" > "$WORK/validate" 2>&1; then :; else
    fail "$name: desktop-file-validate: $(cat "$WORK/validate")"
  fi
  grep -q . "$WORK/validate" && fail "$name: desktop-file-validate says: $(cat "$WORK/validate")"
  local exec
  if exec=$(exec_path "$entry"); then
    [ "$exec" = "$prefix/bin/kvshogi" ] || fail "$name: Exec names '$exec', not '$prefix/bin/kvshogi'"
  else
    fail "$name: $exec"
  fi
  for key in "Icon=kvshogi" "Categories=Game;BoardGame;" "Name=" "Name\[ja\]=" "Comment=" "Comment\[ja\]="; do
    grep -q "^$key" "$entry" || fail "$name: the menu entry has no $key"
  done
  for type in "${MIME_TYPES[@]}"; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "$name: the menu entry does not take $type"
  done
  cmp -s "$SOURCE/data/desktop/kvshogi.xml" "$root/share/mime/packages/kvshogi.xml" ||
    fail "$name: share/mime/packages/kvshogi.xml is not the source's"
  local icons=()
  for size in "${ICON_SIZES[@]}"; do
    local icon="$root/share/icons/hicolor/${size}x${size}/apps/kvshogi.png"
    if [ ! -f "$icon" ]; then
      fail "$name: no icon of $size pixels"
      continue
    fi
    cmp -s "$BUILD/share/icons/hicolor/${size}x${size}/apps/kvshogi.png" "$icon" ||
      fail "$name: the $size-pixel icon is not the build's"
    icons+=("$icon" "$size")
  done
  if [ ${#icons[@]} -gt 0 ] && ! check_png "${icons[@]}" > "$WORK/png" 2>&1; then
    fail "$name: icons that do not open as one (size, file: why):"$'\n'"$(cat "$WORK/png")"
  fi

  # The caches, refreshed by a user's install only.
  local share="$root/share"
  if [ "$hooks" = yes ]; then
    for type in "${MIME_TYPES[@]}"; do
      [ -f "$share/mime/$type.xml" ] || fail "$name: the MIME database does not hold $type"
      grep -q "^$type=kvshogi.desktop;" "$share/applications/mimeinfo.cache" 2>/dev/null ||
        fail "$name: mimeinfo.cache does not send $type to kvshogi"
    done
    [ -f "$share/mime/mime.cache" ] || fail "$name: no mime.cache"
    [ -f "$share/icons/hicolor/icon-theme.cache" ] || fail "$name: no icon cache"
    # The desktop as a file manager asks it (xdg-mime splits its search
    # path at spaces: the share folder through a link without one).
    ln -sfn "$share" "$WORK/share-link"
    for ext in kif ki2 csa; do
      printf '先手：あなた\n' > "$WORK/game.$ext"
      local found
      found=$(XDG_DATA_HOME="$WORK/share-link" XDG_DATA_DIRS=/usr/share xdg-mime query filetype "$WORK/game.$ext" 2>&1)
      [ "$found" = "application/x-shogi-$ext" ] || fail "$name: xdg-mime takes game.$ext for '$found'"
      found=$(XDG_DATA_HOME="$WORK/share-link" XDG_DATA_DIRS=/usr/share xdg-mime query default "application/x-shogi-$ext" 2>&1)
      [ "$found" = "kvshogi.desktop" ] || fail "$name: xdg-mime opens application/x-shogi-$ext with '$found'"
      rm -f "$WORK/game.$ext"
    done
    rm -f "$WORK/share-link"
  else
    for cache in mime/mime.cache applications/mimeinfo.cache icons/hicolor/icon-theme.cache; do
      [ ! -e "$share/$cache" ] || fail "$name: $cache was made under DESTDIR"
    done
  fi
}

# NAME TOP PREFIX DESTDIR HOOKS: install, check, install again, remove.
scenario() {
  local name=$1 top=$2 prefix=$3 destdir=$4 hooks=$5
  local root="$destdir$prefix" log="$WORK/$name"
  mkdir -p "$top"
  echo "== $name: DESTDIR='$destdir' prefix='$prefix'"
  run_install "$top" "$prefix" "$destdir" "$log.1" || return
  check_tree "$name" "$top" "$root" "$prefix" "$hooks" "$log.1.manifest"
  listing "$top" > "$log.1.list"
  run_install "$top" "$prefix" "$destdir" "$log.2" || return
  listing "$top" > "$log.2.list"
  diff -q "$log.1.list" "$log.2.list" > /dev/null ||
    fail "$name: installing again changed the tree:"$'\n'"$(diff "$log.1.list" "$log.2.list" | head -10)"
  diff -q "$log.1.manifest" "$log.2.manifest" > /dev/null || fail "$name: installing again changed the manifest"
  if grep -q -- "-- Installing: " "$log.2"; then
    fail "$name: installing again wrote files again: $(grep -- "-- Installing: " "$log.2" | head -3)"
  fi
  # Removal as the README tells it (under DESTDIR for a package's tree).
  sed "s|^|$destdir|" "$log.2.manifest" | xargs -d '\n' rm -f --
  local left
  left=$(find "$top" -mindepth 1 \( -type f -o -type l \) | head -5)
  [ -z "$left" ] || fail "$name: removing the manifest's files left: $left"
}

for tool in desktop-file-validate xdg-mime update-mime-database update-desktop-database python3; do
  command -v "$tool" > /dev/null || fail "$tool is missing (scripts/deps.d/install.list)"
done
[ "$FAILURES" -eq 0 ] || exit 1

# A user's own prefix, with a space in its name; then a package's staging
# folder for /usr.
scenario user "$WORK/user" "$WORK/user/my apps" "" yes
scenario package "$WORK/stage" /usr "$WORK/stage" no

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES failed checks" >&2
  exit 1
fi
echo "all install checks passed"
