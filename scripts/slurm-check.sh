#!/usr/bin/env bash
# A study as a Slurm job array on a one-node Slurm cluster of Debian's packages, started here by
# hand on the loopback address and stopped again: what the README's "A study on many machines"
# promises, checked as CI runs it (as root, without systemd).
#
#   scripts/slurm-check.sh
#
# It installs what is missing (munge, slurmctld, slurmd, slurm-client), starts munged, slurmctld and
# slurmd in a folder of their own under /tmp, waits for the node to be idle, runs the plans of a
# small convergence study and a small work-precision study of the four methods as job arrays
# through scripts/slurm-study.sh and compares what it collects with the same studies run here, the
# seconds aside; then runs the second plan again with one task cancelled before it
# starts, and checks that the collection names that run as missing. Every wait has a time limit;
# whatever happens, it cancels its jobs and stops every daemon it started, by its process id, and
# fails where one is left running. It needs build/ (scripts/setup.sh) and root.
set -euo pipefail
cd "$(dirname "$0")/.."
repository=$PWD
scripts/install-packages.sh munge slurmctld slurmd slurm-client slurm-wlm-basic-plugins
study=$repository/build/app/phugoid-study
[ -x "$study" ] || { echo "slurm-check: no $study; run scripts/setup.sh first" >&2; exit 1; }

work=$(mktemp -d /tmp/phugoid-slurm.XXXXXX)
chmod 0755 "$work"
mkdir -m 0700 "$work/key"
mkdir -m 0755 "$work/munge" "$work/state" "$work/spool" "$work/study"
export SLURM_CONF=$work/slurm.conf
daemons=()  # name:pid, in the order they were started
jobs=()

say() { echo "slurm-check: $*"; }

# Waits until `test` succeeds, every fifth of a second, for at most `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      say "gave up after ${seconds} s waiting for $what"
      return 1
    fi
    sleep 0.2
  done
}

node_idle() { [ "$(sinfo -h -N -o %t 2>/dev/null)" = idle ]; }
no_step_left() { ! pgrep -x slurmstepd >/dev/null; }
running() { kill -0 "$1" 2>/dev/null; }
stopped() { ! running "$1"; }
no_job_left() { [ -z "$(squeue -h -j "$1" -o %i 2>/dev/null)" ]; }

stop_everything() {
  local status=$?
  trap - EXIT
  for job in "${jobs[@]}"; do
    scancel "$job" 2>/dev/null || true
  done
  # slurmd once its steps have ended (slurmstepd lingers a moment after the last job), then
  # slurmctld, then munged: the order they depend on.
  wait_for 30 "the node to be idle before slurmd stops" node_idle || true
  wait_for 30 "the job steps to end" no_step_left || true
  local left=0
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    local name=${daemons[i]%%:*} pid=${daemons[i]#*:}
    kill -TERM "$pid" 2>/dev/null || true
    if ! wait_for 30 "$name ($pid) to stop" stopped "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      left=1
    fi
  done
  for name in slurmctld slurmd slurmstepd munged; do
    if pgrep -x "$name" >/dev/null; then
      say "$name is still running: $(pgrep -x "$name" | tr '\n' ' ')"
      left=1
    fi
  done
  if ((status == 0 && left == 0)); then
    rm -rf "$work"
    say "every daemon stopped"
  else
    say "failed; the daemons' logs are in $work"
    ((status != 0)) || status=1
  fi
  exit "$status"
}
trap stop_everything EXIT

# Whatever another cluster of these packages runs here would take the same ports.
for name in slurmctld slurmd slurmstepd munged; do
  if pgrep -x "$name" >/dev/null; then
    say "a $name runs already; stop it first"
    exit 1
  fi
done

say "munge"
dd if=/dev/urandom of="$work/key/munge.key" bs=1024 count=1 status=none
chmod 0400 "$work/key/munge.key"
munged --foreground --force --socket="$work/munge/munge.socket.2" \
  --key-file="$work/key/munge.key" --pid-file="$work/munge/munged.pid" \
  --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed" \
  >>"$work/munged.out" 2>&1 &
daemons+=("munged:$!")
wait_for 10 "munge's socket" test -S "$work/munge/munge.socket.2"

say "slurmctld and slurmd"
node=$(slurmd -C | head -n 1)
node=${node/NodeName=$(hostname)/NodeName=$(hostname) NodeAddr=127.0.0.1}
cat >"$SLURM_CONF" <<CONF
ClusterName=phugoid
SlurmctldHost=$(hostname)(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket.2
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
MpiDefault=none
$node State=UNKNOWN
PartitionName=study Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -i >>"$work/slurmctld.out" 2>&1 &
daemons+=("slurmctld:$!")
slurmd -D >>"$work/slurmd.out" 2>&1 &
daemons+=("slurmd:$!")
wait_for 60 "the node to be idle" node_idle
sinfo

without_seconds() {  # the CSV without its cpu_seconds and run_seconds columns
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) drop[i] = $i ~ /seconds/ }
           { line = ""; for (i = 1; i <= NF; i++) if (!drop[i]) line = line $i ","; print line }' "$1"
}

# A study's plan as a job array in the folder NAME, collected and compared with the same study
# run here: the four methods over 1e-2 to 1e-3 with the reference's candidates, and a convergence
# study.
array_study() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cd "$work/$name"
  "$study" "$@" --plan >plan.txt
  tasks=$(wc -l <plan.txt)
  say "$name: a job array of the plan's $tasks runs"
  job=$(sbatch --parsable --chdir="$work/$name" --array="1-$tasks" \
    "$repository/scripts/slurm-study.sh" plan.txt runs)
  jobs+=("$job")
  wait_for 120 "job $job to end" no_job_left "$job"
  ls runs
  status=0
  cat runs/*.jsonl | "$study" "$@" --collect - --out collected >collected.txt || status=$?
  cat collected.txt
  [ "$status" -eq 0 ] || { say "the collection exited $status"; exit 1; }
  "$study" "$@" --out local >local.txt
  if ! diff <(without_seconds local/study.csv) <(without_seconds collected/study.csv); then
    say "$name: the collected study differs from the study run here"
    exit 1
  fi
  say "$name: the collected table is the local one, the seconds aside"
}
array_study convergence --fixed 1:16
options=(--from 1e-2 --to 1e-3)
array_study study "${options[@]}"

say "the plan again, with task 3 cancelled before it starts"
job=$(sbatch --parsable --hold --chdir="$work/study" --array="1-$tasks" \
  "$repository/scripts/slurm-study.sh" plan.txt again)
jobs+=("$job")
scancel "${job}_3"
scontrol release "$job"
wait_for 120 "job $job to end" no_job_left "$job"
status=0
cat again/*.jsonl | "$study" "${options[@]}" --collect - --out again-collected \
  >/dev/null 2>missing.txt || status=$?
cat missing.txt
expected="missing: $(sed -n 3p plan.txt | sed 's/^[^ ]*phugoid-run /phugoid-run /')"
if [ "$status" -ne 1 ] || ! grep -qxF "$expected" missing.txt; then
  say "the collection did not name the cancelled task's run as missing (status $status)"
  exit 1
fi
say "the collection names the cancelled task's run as missing"
