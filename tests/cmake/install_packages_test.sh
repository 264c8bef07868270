#!/bin/sh
# The package installer waits five minutes in all for another apt client's lock, and then goes on
# or gives up. The stand-in apt-get holds the lock until FREE_AT on a clock that only the stand-ins
# for date and sleep move, so the test takes no time.
#   install_packages_test.sh INSTALLER
set -eu
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/cmake" "$root/bin"
cp "$1" "$root/cmake/install-packages"
printf '[group]\nsomepackage\n' >"$root/packages.txt"

stub() {
  printf '#!/bin/sh\n%s\n' "$2" >"$root/bin/$1"
  chmod +x "$root/bin/$1"
}
stub dpkg-query 'exit 1'
stub id 'echo 1000'
stub sudo 'exec "$@"'
stub date 'cat "$CLOCK"'
stub sleep 'echo $(($(cat "$CLOCK") + $1)) >"$CLOCK"'
# Called as apt-get -o DPkg::Lock::Timeout=SECONDS ..., it waits as long as it may for the lock.
stub apt-get '
echo "$*" >>"$CALLS"
now=$(cat "$CLOCK")
timeout=${2#DPkg::Lock::Timeout=}
[ "$now" -lt "$FREE_AT" ] || exit 0
if [ $((now + timeout)) -ge "$FREE_AT" ]; then echo "$FREE_AT" >"$CLOCK"; exit 0; fi
echo $((now + timeout)) >"$CLOCK"
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
exit 100'

# Runs the installer against a lock that is let go of at second $1.
run() {
  echo 0 >"$root/clock"
  : >"$root/calls"
  CLOCK=$root/clock CALLS=$root/calls FREE_AT=$1 PATH="$root/bin:$PATH" \
    sh "$root/cmake/install-packages" group >/dev/null 2>&1
}
fail() {
  echo "install_packages_test: $*" >&2
  exit 1
}

run 120 || fail "gave up on a lock let go of after 120 s"
[ "$(cat "$root/clock")" -eq 120 ] || fail "went on at $(cat "$root/clock") s, not 120 s"
grep -q ' install .*somepackage' "$root/calls" || fail "did not install after the wait"

if run 1000000; then fail "went on without the lock"; fi
[ "$(cat "$root/clock")" -le 305 ] || fail "waited $(cat "$root/clock") s in all, not about 300 s"
