#!/bin/bash
# Makes the Wine prefix that the Windows program's whole-program tests
# share (wineboot takes a while, so it is done once, before them), and
# checks that the two locales those tests run in give Wine the ANSI code
# pages they are meant to show: 932 for ja_JP.UTF-8, 1252 for en_US.UTF-8.
# A locale that is not generated falls back to C and shows as 1252.
#
#   wine_prefix.sh WINE_RUN PREFIX
#
# WINE_RUN is scripts/wine-run.sh, which makes the prefix on first use.
# Ends the prefix's wineserver before it exits.
set -euo pipefail

wine_run=$1
export ZQ_WINEPREFIX=$2
# Bounds the first start (which makes the prefix) and each query.
WINE_WAIT_SECONDS=${WINE_WAIT_SECONDS:-240}

end_server() {
  WINEPREFIX=$ZQ_WINEPREFIX timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap end_server EXIT

code_page() {
  LC_ALL=$1 timeout "$WINE_WAIT_SECONDS" "$wine_run" reg query \
    'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP |
    tr -d '\r' | awk '$1 == "ACP" { print $3 }'
}

status=0
for pair in ja_JP.UTF-8:932 en_US.UTF-8:1252; do
  locale=${pair%%:*} expected=${pair##*:}
  got=$(code_page "$locale") || true
  if [ "$got" = "$expected" ]; then
    echo "$locale: ANSI code page $got"
  else
    echo "$locale: ANSI code page '${got}', expected $expected (is the locale generated? locale -a)" >&2
    status=1
  fi
  # The next locale's programs start a server of their own.
  end_server
done
exit $status
