#!/usr/bin/env bash
# Makes the Debian package from the built programs, unpacks it into a clean
# folder and runs what it installed there: tavictl, the program's first start
# on a user's own shop (offscreen, up to its login), the SMS sample host.
#   install_test.sh CPACK BUILD_DIR
set -uo pipefail
cpack="$1"
build="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" >/dev/null 2>&1 || fail "$what"; }

# 1. The package, from the binaries already built (gzip: quicker than xz here).
(cd "$build" && "$cpack" -G DEB -B "$work/pkg" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip) >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb="$(ls "$work"/pkg/tavisale_*.deb 2>/dev/null | head -n1)"
[ -f "$deb" ] || { cat "$work/cpack.log" >&2; echo "FAIL: no package made" >&2; exit 1; }

# 2. Its dependencies come from shlibdeps: Qt, SQLCipher, zlib, the C++ library.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for p in libqt6widgets6 libqt6core6 libsqlcipher libstdc++6 zlib1g libc6 qt6-qpa-plugins; do
  case "$depends" in *"$p"*) ;; *) fail "Depends lacks $p" ;; esac
done
[ "$(dpkg-deb -f "$deb" Package)" = tavisale ] || fail "package name"

# 3. The files in their places.
root="$work/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x" >&2; exit 1; }
triplet="$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH)"
for f in usr/bin/tavisale usr/bin/tavictl usr/bin/smshost \
         "usr/lib/$triplet/libpacklib.so" "usr/lib/$triplet/libnotilink.so" usr/include/notilink.h \
         usr/share/tavisale/help.html usr/share/tavisale/report/Pos581.html \
         usr/share/applications/tavisale.desktop usr/share/icons/hicolor/scalable/apps/tavisale.svg \
         usr/share/icons/hicolor/48x48/apps/tavisale.png usr/share/icons/hicolor/256x256/apps/tavisale.png \
         usr/share/man/man1/tavictl.1.gz usr/share/man/man1/tavisale.1.gz \
         usr/lib/systemd/user/tavisale-backup.service usr/lib/systemd/user/tavisale-backup.timer \
         usr/bin/tavisale-web usr/lib/systemd/user/tavisale-web.service \
         usr/share/tavisale/examples/tavisale-backup.cron; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
# Nothing of the build tree or the tests comes along.
extra="$(cd "$root" && find . -type f | grep -E 'test_|bench_|\.a$|CMake' || true)"
[ -z "$extra" ] || fail "unexpected files: $extra"
check "desktop entry's Chinese name" grep -qx 'Name\[zh_CN\]=朔嘉服装销售管理系统' "$root/usr/share/applications/tavisale.desktop"
check "desktop entry's Chinese comment" grep -q '^Comment\[zh_CN\]=' "$root/usr/share/applications/tavisale.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/tavisale.desktop" || fail "desktop-file-validate"
fi
check "PNG icon" sh -c "file '$root/usr/share/icons/hicolor/48x48/apps/tavisale.png' | grep -q '48 x 48'"
check "man page tavictl" sh -c "zcat '$root/usr/share/man/man1/tavictl.1.gz' | grep -q 'verify'"
check "timer runs the verified backup" grep -q '^ExecStart=/usr/bin/tavictl backup --verify --keep' \
  "$root/usr/lib/systemd/user/tavisale-backup.service"
check "dashboard service runs the dashboard" grep -q '^ExecStart=/usr/bin/tavisale-web$' \
  "$root/usr/lib/systemd/user/tavisale-web.service"
case "$depends" in *libjs-chart.js*) ;; *) fail "Depends lacks libjs-chart.js" ;; esac

# 4. The installed programs load their libraries from the installed folder.
ldd "$root/usr/bin/tavisale" >"$work/ldd.txt"
packlib="$(sed -n 's/^[[:space:]]*libpacklib\.so => \(.*\) (0x.*/\1/p' "$work/ldd.txt")"
[ -n "$packlib" ] && [ "$(realpath "$packlib")" = "$(realpath "$root/usr/lib/$triplet/libpacklib.so")" ] ||
  { cat "$work/ldd.txt" >&2; fail "libpacklib not from the package: $packlib"; }
grep -q "not found" "$work/ldd.txt" && fail "tavisale has missing libraries"

# 5. A user without a shop: HOME of its own, no TAVISALE_HOME.
export HOME="$work/home"
mkdir -p "$HOME"
unset TAVISALE_HOME XDG_DATA_HOME
shop="$HOME/.local/share/tavisale"
out="$("$root/usr/bin/tavictl" --help)" || fail "tavictl --help exit status"
case "$out" in *"--verify"*"--keep"*) ;; *) fail "tavictl --help text: $out" ;; esac
out="$("$root/usr/bin/tavisale-web" --help)" || fail "tavisale-web --help exit status"
case "$out" in *"[web]"*) ;; *) fail "tavisale-web --help text: $out" ;; esac

export QT_QPA_PLATFORM=offscreen TAVISALE_MESSAGE_LOG="$work/messages.log"
"$root/usr/bin/tavisale" >"$work/tavisale.out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -f "$shop/TAVIMAIN.lock" ] && [ -f "$shop/data/tavidb.db" ] && break
  sleep 0.1
done
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/tavisale.out" >&2; fail "tavisale ended before its login"; }
check "first start asked about the demo shop" grep -q '第一次启动' "$work/messages.log"
[ -f "$shop/data/tavidb.db" ] || fail "no shop made in $shop"
check "own key in Setup.ini" grep -q '^password=' "$shop/Setup.ini"
[ -f "$shop/report/Pos581.html" ] && [ -f "$shop/help.html" ] || fail "templates not copied into the shop"
[ "$(stat -c %a "$shop")" = 700 ] || fail "shop folder open to others: $(stat -c %a "$shop")"
# Up to the login the only message was that question (each message starts with its title).
[ "$(grep -c $'^系统提示\t' "$work/messages.log")" = 1 ] || { cat "$work/messages.log" >&2; fail "other messages before the login"; }
kill "$pid"; wait "$pid" 2>/dev/null; pid=""

# 6. The installed tool finds the same shop; a verified, rotated backup and a check.
bk="$("$root/usr/bin/tavictl" backup --verify --keep 1 2>"$work/err")" || { cat "$work/err" >&2; fail "tavictl backup"; }
case "$bk" in "$shop/dbbak/"*.tavibk*"备份已验证"*) ;; *) fail "backup output: $bk" ;; esac
chk="$("$root/usr/bin/tavictl" check 2>"$work/err")" || { cat "$work/err" >&2; fail "tavictl check"; }
[ "$(echo "$chk" | head -n1)" = ok ] || fail "check output: $chk"

# 7. The SMS sample host loads the installed libnotilink.so and reads the user's shop.
"$root/usr/bin/smshost" >"$work/sms.txt" 2>&1 || { cat "$work/sms.txt" >&2; fail "smshost"; }

[ "$failures" -eq 0 ] && echo "package installs and runs" || exit 1
