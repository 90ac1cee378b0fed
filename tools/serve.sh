#!/usr/bin/env bash
# Starts Nitrolane's reference online service for a person: plain http on
# 127.0.0.1:8642, where the sample data's "oconf.bar" looks for it, and the
# reference lobby on port 8650 (handed out as the lobby server's address).
#
#   bash tools/serve.sh [DATA_FOLDER] [more options of the service]
#   bash tools/serve.sh [DATA_FOLDER] --add-account NAME PASSWORD
#
# The second form makes a player's account in the same folder (also while
# the service runs) and says whether it was made or the name is taken.
# DATA_FOLDER (default: $XDG_DATA_HOME/nitrolane/service, without
# XDG_DATA_HOME ~/.local/share/nitrolane/service) keeps the accounts
# and sessions (service.sqlite3) and the log (service.log). With --https the
# service also listens with TLS on port 8643, with a certificate made once in
# DATA_FOLDER (cert.pem, key.pem) for the name given by NITROLANE_HOST
# (default: this machine's name); give players cert.pem as the CA file. A
# built game server (build/release, which tools/play.sh builds, else
# build/test: service/gameserver/nitrolane_gameserver) is started by the
# lobby for each launched room; with none built or given the service says
# so at start and every launch is refused. Stop it with Ctrl-C. See service/README.md.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}/nitrolane/service"
if [[ $# -gt 0 && "$1" != --* ]]; then
  data="$1"
  shift
fi
args=(--data "$data" --lobby-port 8650)
found=
for build in release test; do
  program="$here/build/$build/service/gameserver/nitrolane_gameserver"
  if [[ -x "$program" ]]; then
    args+=(--game-server-program "$program")
    found=1
    break
  fi
done
https=
if [[ "${1:-}" == "--https" ]]; then
  shift
  https=1
  host="${NITROLANE_HOST:-$(hostname)}"
  args+=(--https-port 8643 --cert "$data/cert.pem" --key "$data/key.pem"
         --public-url "https://$host:{https}/ope/service.php" --lobby "$host:8650")
fi
# The service's own check of the options, before anything is made on disk:
# a refused one is said (and the status kept), --help printed, and nothing
# else happens.
service="$here/service/nitrolane_service.py"
help="$(/usr/bin/python3 -c 'import os, sys
sys.argv = sys.argv[1:]
sys.path.insert(0, os.path.dirname(sys.argv[0]))
import nitrolane_service
nitrolane_service.parsed(sys.argv[1:])' "$service" "${args[@]}" "$@")" || exit
if [[ -n "$help" ]]; then
  printf '%s\n' "$help"
  exit 0
fi
mkdir -p "$data"
# Without a game server no online race can start: the service says so as it
# starts (and refuses every launch with a reason the games show); this says
# how to get one. Not when one is given (--game-server-program or
# --game-server, also as --option=value), nor for adding an account.
given=
for option in "$@"; do
  case "$option" in
    --game-server*|--add-account*) given=1 ;;
  esac
done
if [[ -z "$found" && -z "$given" ]]; then
  echo "Nitrolane service: no game server is built: online races cannot start." \
       "bash tools/play.sh builds it (build/release/service/gameserver/nitrolane_gameserver)." >&2
fi
if [[ -n "$https" && ! -f "$data/cert.pem" ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=$host" \
    -addext "subjectAltName=DNS:$host,DNS:localhost,IP:127.0.0.1" \
    -keyout "$data/key.pem" -out "$data/cert.pem" 2>/dev/null
  chmod 600 "$data/key.pem"
fi
echo "Nitrolane service: data in $data"
exec /usr/bin/python3 "$service" "${args[@]}" "$@"
