#!/usr/bin/env bash
# A herd of stations starting at the same moment on one fresh database: how long until the last
# one ends, and how the runs ended (package applied, form shown, waits for a busy server).
# Run by hand against the throw-away servers, from the tree's root, after a build:
#   eval "$(bash scripts/dbservers start /tmp/dbs-herd)"
#   VELMOATUALIZA_CONF=$PWD/deploy/velmoatualiza.conf bash bench/herd.sh P 100 40
#   bash scripts/dbservers stop /tmp/dbs-herd
# Arguments: engine (P PostgreSQL, M MariaDB), stations, and the most sessions the server
# allows the stations' database user (0: no limit of the user's own).
set -euo pipefail

engine=${1:-P}
stations=${2:-100}
limit=${3:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
work=$(mktemp -d /tmp/velmo-herd.XXXXXX)
trap 'rm -rf "$work"' EXIT
db=herd$$
user=hu$$
password=Herd-pw1

sql() {
  if [ "$engine" = P ]; then
    PGPASSWORD=$VELMO_TEST_DB_PASSWORD psql -qAt -U "$VELMO_TEST_DB_USER" -d "${2:-postgres}" -c "$1"
  else
    mariadb --no-defaults -h 127.0.0.1 -P "$MYSQL_TCP_PORT" -u "$VELMO_TEST_DB_USER" \
      -p"$VELMO_TEST_DB_PASSWORD" -e "$1"
  fi
}

sql "CREATE DATABASE $db"
if [ "$engine" = P ]; then
  sql "CREATE ROLE $user LOGIN PASSWORD '$password' CONNECTION LIMIT $([ "$limit" -gt 0 ] && echo "$limit" || echo -1)"
  sql "GRANT $VELMO_TEST_DB_USER TO $user"
else
  sql "CREATE USER '$user'@'%' IDENTIFIED BY '$password' WITH MAX_USER_CONNECTIONS $limit"
  sql "GRANT ALL ON $db.* TO '$user'@'%'"
fi
cleanup_db() {
  if [ "$engine" = P ]; then
    sql "DROP DATABASE IF EXISTS $db WITH (FORCE)" || true
    sql "DROP ROLE IF EXISTS $user" || true
  else
    sql "DROP DATABASE IF EXISTS $db" || true
    sql "DROP USER IF EXISTS '$user'@'%'" || true
  fi
  rm -rf "$work"
}
trap cleanup_db EXIT

"$build/velmo-basedb" "$engine" "HST=127.0.0.1;DTB=$db;UID=$user;PWD=$password" >/dev/null

# One package, the stand-in update executable removing the start marker.
prefix=$(sed -n 's/^package_password_prefix=//p' "$VELMOATUALIZA_CONF")
mkdir -p "$work/pkg"
printf '#!/bin/sh\nrm -f inicio_atul.vel\n' > "$work/pkg/VelmoAtu.exe"
printf 'update data\n' > "$work/pkg/ver180503.vel"
(cd "$work/pkg" && zip -q ve180503.zip VelmoAtu.exe ver180503.vel &&
  zip -q -P "${prefix}180503" ve180503.windows ve180503.zip)

for i in $(seq 1 "$stations"); do
  mkdir -p "$work/s$i"
  (cd "$work/s$i" && echo "$password" | "$build/velmo-writeini" "$engine" 127.0.0.1 "$db" "$user" S >/dev/null)
  cp "$work/pkg/ve180503.windows" "$work/s$i/"
done

start=$(date +%s.%N)
for i in $(seq 1 "$stations"); do
  (cd "$work/s$i" && "$build/velmoatualiza" ve180503.windows </dev/null >out 2>err; echo $? >status) &
done
wait
end=$(date +%s.%N)

applied=0; form=0; waited=0; failed=0
for i in $(seq 1 "$stations"); do
  grep -q "Atualizacao Concluida com Sucesso" "$work/s$i/out" && applied=$((applied + 1))
  # A refused connection leads to the form; plain mode prints the refusal, never the form's title.
  grep -q "Erro de Conexao" "$work/s$i/out" && form=$((form + 1))
  grep -q "Servidor ocupado" "$work/s$i/out" && waited=$((waited + 1))
  if [ "$(cat "$work/s$i/status")" != 0 ]; then
    failed=$((failed + 1))
    # What a station that did not end well said last, and what its log kept.
    { echo "-- station $i:"; tail -n 3 "$work/s$i/out" "$work/s$i/err"
      [ -f "$work/s$i/sql1.log" ] && tail -n 3 "$work/s$i/sql1.log"; } >&2
  fi
done
printf 'engine %s stations %d limit %s: %.1f s, applied %d, form %d, waited %d, status not 0: %d\n' \
  "$engine" "$stations" "$limit" "$(echo "$end - $start" | bc)" "$applied" "$form" "$waited" "$failed"
