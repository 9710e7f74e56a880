#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian package from outside: exactly the files it should hold, with
# their modes, and no error lintian finds; then, run as root on a machine of
# its own (CI), a real install, the installed programs at work, the
# renderer's user, and a purge that leaves nothing behind.
#   package_test.sh <package.deb> <work dir>
set -eu
deb=$1 work=$2
root=/opt/quorvex/Printers
rm -rf "$work" && mkdir -p "$work"

fail() { echo "package test: $*" >&2; exit 1; }

# Mode and path (and a link's target) of every entry.
dpkg-deb --contents "$deb" |
  awk '{ line = $1; for (i = 6; i <= NF; ++i) line = line " " $i; print line }' |
  sort -k2 > "$work/contents"
sort -k2 > "$work/expected" <<LIST
drwxr-xr-x ./opt/
drwxr-xr-x ./opt/quorvex/
drwxr-xr-x ./opt/quorvex/Printers/
drwxr-xr-x ./opt/quorvex/Printers/qv7400/
drwxr-xr-x ./opt/quorvex/Printers/qv7400/inf/
-rw-r--r-- ./opt/quorvex/Printers/qv7400/inf/ImagingArea
-rw-r--r-- ./opt/quorvex/Printers/qv7400/inf/PaperDimension
-rw-r--r-- ./opt/quorvex/Printers/qv7400/inf/paperinf
-rw-r--r-- ./opt/quorvex/Printers/qv7400/inf/qxqv7400func
-rw-r--r-- ./opt/quorvex/Printers/qv7400/inf/qxqv7400rc
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/quorvex-printer-app
-rwxr-xr-x ./usr/bin/qxjobinfo
-rwxr-xr-x ./usr/bin/qxlprfilter
lrwxrwxrwx ./usr/bin/qxlprfilter_qv7400 -> qxlprfilter
-rwxr-xr-x ./usr/bin/qxprintconf
lrwxrwxrwx ./usr/bin/qxprintconf_qv7400 -> qxprintconf
-rwxr-xr-x ./usr/bin/qxrender
-rwxr-xr-x ./usr/bin/rastertoquorvex
drwxr-xr-x ./usr/lib/
drwxr-xr-x ./usr/lib/systemd/
drwxr-xr-x ./usr/lib/systemd/system/
-rw-r--r-- ./usr/lib/systemd/system/quorvex-printer-app.service
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/quorvex-print-path/
-rw-r--r-- ./usr/share/doc/quorvex-print-path/changelog.gz
-rw-r--r-- ./usr/share/doc/quorvex-print-path/copyright
drwxr-xr-x ./usr/share/doc/quorvex-print-path/examples/
-rw-r--r-- ./usr/share/doc/quorvex-print-path/examples/printcap.file
-rw-r--r-- ./usr/share/doc/quorvex-print-path/examples/printcap.network
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/quorvex-print-path
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/qxjobinfo.1.gz
drwxr-xr-x ./usr/share/man/man8/
-rw-r--r-- ./usr/share/man/man8/quorvex-printer-app.8.gz
-rw-r--r-- ./usr/share/man/man8/qxlprfilter.8.gz
lrwxrwxrwx ./usr/share/man/man8/qxlprfilter_qv7400.8.gz -> qxlprfilter.8.gz
-rw-r--r-- ./usr/share/man/man8/qxprintconf.8.gz
lrwxrwxrwx ./usr/share/man/man8/qxprintconf_qv7400.8.gz -> qxprintconf.8.gz
-rw-r--r-- ./usr/share/man/man8/qxrender.8.gz
-rw-r--r-- ./usr/share/man/man8/rastertoquorvex.8.gz
LIST
# The printer application is part of every package built where PAPPL is
# (libpappl-dev, which scripts/debian-packages lists for the package step).
grep -q ' \./usr/bin/qxrender$' "$work/contents" ||
  fail "the package has no renderer: build it with libgs-dev installed"
grep -q ' \./usr/bin/quorvex-printer-app$' "$work/contents" ||
  fail "the package has no printer application: build it with libpappl-dev and librsvg2-bin installed"
diff "$work/expected" "$work/contents" || fail "the package holds other files than listed"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Suggests Section
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = "$root/qv7400/inf/qxqv7400rc" ] ||
  fail "the settings file is not a conffile"
# The maintainer scripts that make and remove the renderer's user, runnable.
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{ print $1, $6 }' > "$work/control"
for script in postinst postrm; do
  grep -qx -- "-rwxr-xr-x ./$script" "$work/control" || fail "the package has no runnable $script"
done
echo "package test: contents and modes as listed"

# Debian's own checks of the package: no error. Those that do not fit it are
# overridden in the package, each with why (cmake/debian/lintian-overrides);
# its warnings are shown.
command -v lintian > /dev/null || fail "lintian is not installed (Debian: lintian)"
if ! lintian --fail-on error --display-info "$deb" > "$work/lintian" 2>&1; then
  cat "$work/lintian" >&2
  fail "lintian finds errors in the package"
fi
grep -q '^E: ' "$work/lintian" && { cat "$work/lintian" >&2; fail "lintian finds errors in the package"; }
cat "$work/lintian"
echo "package test: lintian finds no error"

if [ "$(id -u)" != 0 ]; then
  echo "package test: not root, so not installed"
  exit 0
fi
if dpkg -s quorvex-print-path >/dev/null 2>&1 || [ -e "$root" ]; then
  fail "quorvex-print-path is installed already: this test needs a machine of its own"
fi
if getent passwd qxrender >/dev/null || getent group qxrender >/dev/null; then
  fail "the user or group qxrender exists already: this test needs a machine of its own"
fi
old_state=/var/lib/quorvex-printer-app.state
state_dir=/var/lib/quorvex-printer-app
if [ -e "$old_state" ] || [ -e "$state_dir" ]; then
  fail "a printer application's state exists already: this test needs a machine of its own"
fi
trap 'dpkg --purge quorvex-print-path >/dev/null 2>&1 || true; rm -rf "$state_dir" "$old_state"' EXIT
# The state of an earlier version, beside the unit's folder: the install
# moves it in.
echo "printers of an earlier version" > "$old_state"
dpkg -i "$deb"
[ ! -e "$old_state" ] || fail "the install left the earlier state file where the unit does not read it"
[ "$(cat "$state_dir/quorvex-printer-app.state" 2>/dev/null)" = "printers of an earlier version" ] ||
  fail "the install did not move the earlier state file into $state_dir"
[ "$(stat -c %a "$state_dir")" = 711 ] || fail "$state_dir has mode $(stat -c %a "$state_dir"), not 0711"

# The renderer's user: a system user in a group of its own and no other,
# without password, login shell or home.
entry=$(getent passwd qxrender) || fail "the install made no user qxrender"
IFS=: read -r _ _ uid gid _ home shell <<PASSWD
$entry
PASSWD
[ "$uid" -lt 1000 ] || fail "qxrender is no system user (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || fail "qxrender's shell is $shell, not /usr/sbin/nologin"
[ "$home" = /nonexistent ] || fail "qxrender's home is $home, not /nonexistent"
[ ! -e /nonexistent ] || fail "qxrender's home /nonexistent was made"
[ "$(getent group qxrender | cut -d: -f3)" = "$gid" ] || fail "qxrender's group is not the group qxrender"
[ "$(id -Gn qxrender)" = qxrender ] || fail "qxrender is in other groups: $(id -Gn qxrender)"
case $(getent shadow qxrender | cut -d: -f2) in
  '!'*|'*'*) ;;
  *) fail "qxrender has a password" ;;
esac
# Installing again keeps the user as it is.
dpkg -i "$deb" > /dev/null
[ "$(getent passwd qxrender)" = "$entry" ] || fail "installing again changed the user qxrender"

qxprintconf_qv7400 > "$work/listing"
grep -q '^Usage on qv7400:' "$work/listing" || fail "the installed tool does not list its options"
qxprintconf_qv7400 -pt Letter -copies 2
grep -qx 'PageSize=Letter' "$root/qv7400/inf/qxqv7400rc" || fail "the installed tool did not change the settings"
[ "$(stat -c %a "$root/qv7400/inf/qxqv7400rc")" = 644 ] || fail "the rewritten settings file is not 0644"
# Two mid-gray Letter pages of the paper info file's 2550 x 3300 pixels.
{
  for page in 1 2; do
    printf 'P6\n2550 3300\n255\n'
    head -c $((2550 * 3300 * 3)) /dev/zero | tr '\0' '\200'
  done
} > "$work/pages.ppm"
OWNER=ci TITLE="package test" rastertoquorvex -rc "$root/qv7400/inf/qxqv7400rc" \
  -pi "$root/qv7400/inf/paperinf" "$work/pages.ppm" > "$work/job"
qxjobinfo "$work/job" | tee "$work/summary"
grep -q '^4 pages, .*: a whole job\.$' "$work/summary" || fail "the job does not hold two copies of two pages"
# The installed LPRng input filter, on the same pages, runs the installed filter.
qxlprfilter_qv7400 -nci "-Jpackage test" acct < "$work/pages.ppm" > "$work/lprjob"
cmp "$work/job" "$work/lprjob" || fail "qxlprfilter_qv7400 did not make the filter's job"
man -l --warnings=all /usr/share/man/man8/rastertoquorvex.8.gz > /dev/null
# Each model's commands have their manual pages under their own names.
for program in qxprintconf qxlprfilter; do
  MANWIDTH=80 MANPAGER=cat man "${program}_qv7400" > "$work/$program.man" 2>/dev/null ||
    fail "man ${program}_qv7400 finds no page"
  grep -q "^NAME" "$work/$program.man" || fail "man ${program}_qv7400 shows no manual page"
done
cmp /usr/share/doc/quorvex-print-path/copyright "$(dirname "$0")/../doc/copyright" ||
  fail "the installed copyright file differs from the source's"
zcat /usr/share/doc/quorvex-print-path/changelog.gz | head -1 | grep -q '^quorvex-print-path (1.0.0)' ||
  fail "the changelog does not start with this version"
cmp /usr/share/doc/quorvex-print-path/examples/printcap.network "$(dirname "$0")/../examples/printcap.network" ||
  fail "the installed example printcap differs from the source's"
man -l --warnings=all /usr/share/man/man8/qxlprfilter.8.gz > /dev/null
# The printer application: its drivers without a server (which makes its
# spool folder, kept in the work dir through SNAP_COMMON), its page and a
# unit that starts the installed program.
mkdir "$work/tmp"
SNAP_COMMON="$work/tmp" quorvex-printer-app drivers > "$work/drivers"
grep -q '^qv7400 "Quorvex QV7400"' "$work/drivers" || fail "quorvex-printer-app drivers does not list qv7400"
MANWIDTH=80 MANPAGER=cat man quorvex-printer-app > "$work/app.man" 2>/dev/null || fail "man quorvex-printer-app finds no page"
grep -q "^NAME" "$work/app.man" || fail "man quorvex-printer-app shows no manual page"
man -l --warnings=all /usr/share/man/man8/quorvex-printer-app.8.gz > /dev/null
unit=/usr/lib/systemd/system/quorvex-printer-app.service
grep -qx 'ExecStart=/usr/bin/quorvex-printer-app server' "$unit" || fail "the unit does not start the installed server"
grep -qE '^(ExecStop|KillSignal)=' "$unit" && fail "the unit stops the server otherwise than with systemd's SIGTERM"
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify "$unit" || fail "systemd finds the unit at fault"
fi

dpkg --purge quorvex-print-path
# The state the test made is the administrator's to a purge: the test's own
# goes with it.
rm -rf "$state_dir" "$old_state"
trap - EXIT
getent passwd qxrender > /dev/null && fail "the user qxrender is left after the purge"
getent group qxrender > /dev/null && fail "the group qxrender is left after the purge"
for path in /usr/bin/rastertoquorvex /usr/bin/qxprintconf /usr/bin/qxprintconf_qv7400 \
            /usr/bin/qxlprfilter /usr/bin/qxlprfilter_qv7400 /usr/bin/qxrender \
            /usr/bin/qxjobinfo /usr/share/man/man1/qxjobinfo.1.gz /usr/share/man/man8/qxprintconf_qv7400.8.gz \
            /usr/bin/quorvex-printer-app /usr/share/man/man8/quorvex-printer-app.8.gz \
            /usr/lib/systemd/system/quorvex-printer-app.service \
            /usr/share/doc/quorvex-print-path /usr/share/lintian/overrides/quorvex-print-path /opt/quorvex; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
echo "package test: installed, used and purged cleanly"
