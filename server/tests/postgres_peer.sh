#!/bin/bash
# A PostgreSQL server of its own for a test, on 127.0.0.1, in a new folder:
#
#   postgres_peer.sh start PORT [TEMPLATE]
#                                  prints the folder, then the connection string
#   postgres_peer.sh standby FOLDER PORT
#                                  a hot standby of the server in FOLDER,
#                                  streaming from it; prints its folder and
#                                  connection string
#   postgres_peer.sh restart FOLDER  stops it (every connection is cut) and
#                                  starts it again on the same port
#   postgres_peer.sh stop FOLDER   stops it and removes the folder
#
# initdb refuses to run as root, so a root caller runs the server as the
# "postgres" user (made by the postgresql package), or "nobody". The
# server trusts local connections: it lives only as long as the test and
# listens on loopback and on a socket in its folder.
#
# initdb costs more than a second of the processors, and a test run starts
# some seventy servers: given TEMPLATE, a path in a folder of the caller's
# own (the build folder), the first start keeps a copy of what initdb made
# in TEMPLATE-<major version> and every later one copies that instead of
# running initdb.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "postgres_peer.sh: PostgreSQL is not installed (apt-get install postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}
owner=$(id -un)
if [ "$(id -u)" = 0 ]; then
  owner=postgres
  id postgres >/dev/null 2>&1 || owner=nobody
fi

# A new cluster in $folder/data.
make_cluster() {
  if ! as_owner "$bin/initdb" -D "$folder/data" -U zq --auth=trust -E UTF8 \
    --locale=C --no-sync >"$folder/initdb.log" 2>&1; then
    cat "$folder/initdb.log" >&2
    exit 1
  fi
}

case "${1-}" in
  start)
    port=$2
    folder=$(mktemp -d /tmp/zq-postgres.XXXXXX)
    chmod 755 "$folder"
    [ "$(id -u)" = 0 ] && chown "$owner" "$folder"
    cd "$folder"
    if [ -z "${3-}" ]; then
      make_cluster
    else
      # Each major version of PostgreSQL has a template of its own.
      version=${bin%/bin}
      template=$3-${version##*/}
      # One start at a time makes the template; the others wait for it.
      exec {lock}>"$template.lock"
      flock "$lock"
      if [ -d "$template/data" ]; then
        # As it was made: owner and modes too (the server wants its folder 0700).
        cp -a "$template/data" "$folder/data"
      else
        make_cluster
        # Put in place whole or not at all.
        rm -rf "$template.new"
        mkdir -p "$template.new"
        cp -a "$folder/data" "$template.new/data"
        mv "$template.new" "$template"
      fi
      exec {lock}>&-
    fi
    # Durability is not what these tests are about: no fsync.
    if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $folder -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null; then
      cat "$folder/server.log" >&2
      exit 1
    fi
    echo "$folder"
    echo "postgresql://zq@127.0.0.1:$port/postgres"
    ;;
  standby)
    primary=$2
    port=$3
    primary_port=$(sed -n 's/.*"-p" "\([0-9]*\)".*/\1/p' "$primary/data/postmaster.opts")
    folder=$(mktemp -d /tmp/zq-postgres.XXXXXX)
    chmod 755 "$folder"
    [ "$(id -u)" = 0 ] && chown "$owner" "$folder"
    cd "$folder"
    # -R writes the standby's settings: where to stream from.
    if ! as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary_port" -U zq -D "$folder/data" \
      -R -X stream --checkpoint=fast --no-sync >"$folder/basebackup.log" 2>&1; then
      cat "$folder/basebackup.log" >&2
      exit 1
    fi
    if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $folder -c hot_standby=on -c max_connections=200" \
      start >/dev/null; then
      cat "$folder/server.log" >&2
      exit 1
    fi
    echo "$folder"
    echo "postgresql://zq@127.0.0.1:$port/postgres"
    ;;
  restart)
    folder=$2
    case "$folder" in /tmp/zq-postgres.*) ;; *) echo "postgres_peer.sh: not a test server: $folder" >&2; exit 2 ;; esac
    cd "$folder"
    as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -m fast -w -t 60 \
      restart >/dev/null
    echo "$folder"
    echo restarted
    ;;
  stop)
    folder=$2
    case "$folder" in /tmp/zq-postgres.*) ;; *) echo "postgres_peer.sh: not a test server: $folder" >&2; exit 2 ;; esac
    cd /
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$folder"
    ;;
  *)
    echo "usage: postgres_peer.sh start PORT [TEMPLATE] | standby FOLDER PORT | restart FOLDER | stop FOLDER" >&2
    exit 2
    ;;
esac
