#!/usr/bin/env bash
# Makes the Wine prefix the Windows programs run in ($WINEPREFIX, default
# build/wineprefix-programs), on the X display in $DISPLAY: Wine's dialog
# font gets a Chinese fallback (the About box and the messages are Chinese,
# as a Chinese Windows shows them), and Wine draws the windows' frames and
# captions itself (Xvfb has no window manager to draw them).
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/wineprefix-programs}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[[ -d $WINEPREFIX ]] && wineserver -w 2>/dev/null || true
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
cjk=$(fc-list ':lang=zh-cn' file family 2>/dev/null | grep -m1 -i 'Noto Sans CJK' || true)
if [[ -n $cjk ]]; then
  file=$(basename "${cjk%%:*}")
  for font in Tahoma "Microsoft Sans Serif" "MS Shell Dlg"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$font" \
      /t REG_MULTI_SZ /d "$file,Noto Sans CJK SC" /f >/dev/null 2>&1
  done
else
  echo "wine_prefix: no Noto Sans CJK font (Debian: fonts-noto-cjk); Chinese texts will show as boxes" >&2
fi
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
