#!/bin/sh
# Makes the Wine prefix the Windows tests run in, once: wineboot is slow, so
# every test of every Windows build dir shares one prefix. Later calls find
# it ready. Serialised with a lock so that parallel test runs wait for the
# first one.
#
# The prefix uses Wine's null display driver: windows (the library's message
# box) exist and take messages without any X server.
set -eu
: "${WINEPREFIX:?}"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.tamrak-ready" ]; then
  echo "wine: creating prefix $WINEPREFIX"
  wineboot --init
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wineserver --wait
  touch "$WINEPREFIX/.tamrak-ready"
fi
echo "wine: prefix ready"
