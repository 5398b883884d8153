#!/bin/sh
# Makes the Wine prefix the Windows tests run in, once: wineboot is slow, so
# every test of every Windows build dir shares one prefix. Later calls find
# it ready. Serialised with a lock so that parallel test runs wait for the
# first one.
set -eu
: "${WINEPREFIX:?}"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating prefix $WINEPREFIX"
  wineboot --init
  wineserver --wait
fi
echo "wine: prefix ready"
