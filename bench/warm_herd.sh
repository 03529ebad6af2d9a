#!/usr/bin/env bash
# Warm herd: N launchers started at once, each in a product folder of its own, on one database
# that a first start has already brought up to date. Prints the herd's wall time and how many
# stations were told that a table "esta em uso exclusivo" (none is expected) or "esta aberto".
# Each run is a whole start-up up to the package step; the package named does not exist, so
# nothing is applied and every run ends at the package check.
#   bench/warm_herd.sh N [P|M]    (servers from scripts/dbservers; build/ built)
set -euo pipefail

n=${1:-100}
type=${2:-P}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMO_BUILD:-$root/build}
export VELMOATUALIZA_CONF=${VELMOATUALIZA_CONF:-$root/deploy/velmoatualiza.conf}
user=${VELMO_TEST_DB_USER:?start the servers: eval "\$(scripts/dbservers start)"}
password=${VELMO_TEST_DB_PASSWORD:-}
database=herd$$

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PGPASSWORD=$password MYSQL_PWD=$password
if [ "$type" = P ]; then
  psql -q -d postgres -U "$user" -c "CREATE DATABASE $database" >/dev/null
  drop() { psql -q -d postgres -U "$user" -c "DROP DATABASE $database WITH (FORCE)" >/dev/null; }
else
  mariadb --no-defaults -u "$user" -e "CREATE DATABASE $database"
  drop() { mariadb --no-defaults -u "$user" -e "DROP DATABASE $database"; }
fi
trap 'drop; [ -n "${KEEP:-}" ] && cat "$work"/s1/out; rm -rf "$work"' EXIT

(cd "$work" && "$build/velmo-basedb" "$type" "HST=127.0.0.1;DTB=$database;UID=$user;PWD=$password" >/dev/null)
for i in $(seq 1 "$n"); do
  mkdir -p "$work/s$i"
  (cd "$work/s$i" && printf '%s\n' "$password" | "$build/velmo-writeini" "$type" 127.0.0.1 "$database" "$user" S >/dev/null)
done
# The first start brings the tables up to date; the herd finds them so.
(cd "$work/s1" && "$build/velmoatualiza" ve999999.windows </dev/null >"$work/first.out" 2>&1) || true

start=$(date +%s.%N)
for i in $(seq 1 "$n"); do
  (cd "$work/s$i" && "$build/velmoatualiza" ve999999.windows </dev/null >out 2>&1; echo $? >status) &
done
wait
end=$(date +%s.%N)

exclusive=$(cat "$work"/s*/out | grep -c "esta em uso exclusivo" || true)
opened=$(cat "$work"/s*/out | grep -c "esta aberto por outro usuario" || true)
failed=$(cat "$work"/s*/status | grep -vc '^0$' || true)
printf 'herd %s on %s: %.1f s, "em uso exclusivo" %s, "esta aberto" %s, non-zero exits %s\n' \
  "$n" "$type" "$(echo "$end - $start" | bc)" "$exclusive" "$opened" "$failed"
