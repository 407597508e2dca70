#!/usr/bin/env bash
# The chains of a small data file as a Slurm job array on a one-node cluster
# of this machine must merge to the same bytes as the same chains run here.
# The cluster lives in a scratch folder: its own munge key and munged socket,
# a slurm.conf naming this host as controller and only node, slurmctld and
# slurmd started in the foreground as root and stopped on exit. Installs
# nothing: needs root and Debian's slurm-wlm and munge (.ci/run installs them).
#
#   tests/chains/slurm_check.sh [BUILD]     BUILD: the build folder (build/)
#
# Exit status 0 passed, 1 failed, 77 could not run here (what is missing said).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
chains=$build/velmor-chains
data=$top/tests/data/gr_garden.csv

say() { echo "slurm_check: $*" >&2; }
for prog in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$prog" >/dev/null || { say "$prog is missing (apt-get install slurm-wlm munge)"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { say "slurmd must run as root"; exit 77; }
[ -x "$chains" ] || { say "no $chains: build first"; exit 1; }

scratch=$(mktemp -d /tmp/velmor-slurm.XXXXXX)
pids=()
stop() {
  local rc=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
    for log in "$scratch"/*.log; do [ -f "$log" ] && { say "--- $log"; tail -n 20 "$log" >&2; }; done
  fi
  rm -rf "$scratch"
  exit "$rc"
}
trap stop EXIT

# munge: a key of this test's own and a socket in the scratch folder.
mkdir -m 755 "$scratch/munge"
mungekey --create --keyfile="$scratch/munge/munge.key"
munged --foreground --force --key-file="$scratch/munge/munge.key" --socket="$scratch/munge/socket" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munged.log" \
  --seed-file="$scratch/munge/seed" 2>"$scratch/munged.out" &
pids+=($!)

host=$(hostname -s)
port=${VELMOR_SLURM_PORT:-16817}
mkdir "$scratch/state" "$scratch/spool"
export SLURM_CONF=$scratch/slurm.conf
cat > "$SLURM_CONF" <<CONF
ClusterName=velmorcheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

for i in $(seq 50); do [ -S "$scratch/munge/socket" ] && break; sleep 0.1; done
slurmctld -D -i -f "$SLURM_CONF" >"$scratch/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$scratch/slurmd.out" 2>&1 &
pids+=($!)
state=""
for i in $(seq 120); do
  state=$(sinfo -h -N -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
[ "$state" = idle ] || { say "the node did not come up (state \"$state\")"; exit 1; }

# The same four chains here and as the job array; both merges must agree.
# The array's folder has a blank in a parent's name, as a user's may.
local_rc=0
"$chains" run -k 4 -j 4 -o "$scratch/local" "$data" >/dev/null 2>"$scratch/local.log" || local_rc=$?
array="$scratch/my projects/array"
slurm_rc=0
"$chains" slurm -k 4 -o "$array" --submit --wait "$data" >/dev/null 2>"$scratch/array.log" ||
  slurm_rc=$?
case $local_rc in 0|3) ;; *) say "the local run failed with status $local_rc"; exit 1 ;; esac
[ "$slurm_rc" = "$local_rc" ] || { say "the job array's merge ended with $slurm_rc, the local run's with $local_rc"; exit 1; }
ls "$array"/slurm-*_[1-4].out >/dev/null || { say "no output of the array's tasks"; exit 1; }
files=(arcs.tsv summary.txt chain1.sav chain2.sav chain3.sav chain4.sav)
[ -f "$scratch/local/scatter.svg" ] && files+=(scatter.svg)
for f in "${files[@]}"; do
  cmp "$scratch/local/$f" "$array/$f" || { say "$f of the job array differs from the local run's"; exit 1; }
done
say "the Slurm job array merged to the local run's bytes (${files[*]})"
