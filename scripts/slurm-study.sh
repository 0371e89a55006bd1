#!/usr/bin/env bash
# A study's plan as a Slurm job array: each task runs one line of the plan, the line of its task
# id, and keeps that run's JSON line as OUT/ID.jsonl, in a folder that every node sees.
#
#   phugoid-study [study options] --plan > plan.txt
#   sbatch --array=1-$(wc -l < plan.txt) scripts/slurm-study.sh plan.txt runs
#   # once every task has ended:
#   cat runs/*.jsonl | phugoid-study [the same study options] --collect -
#
# A task whose run fails keeps its JSON line (the error is in it) and ends with the runner's exit
# status, so that Slurm shows it as failed; the collection names it. A reference candidate below
# what the arithmetic reaches fails by design, so Slurm marks the array failed as a rule: the
# collection's exit status decides. A task removes the line that an earlier submission left under
# its id before its run starts, so that a task cancelled before its run ends leaves nothing for
# the collection to take, which then names the run as missing. The task id must be a whole
# number, and the script follows no link in the folder that it did not make. Outside Slurm, give
# the task id yourself: SLURM_ARRAY_TASK_ID=3 scripts/slurm-study.sh plan.txt runs
#SBATCH --job-name=phugoid-study
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/slurm-study.sh PLAN OUT (as a task of a Slurm job array)" >&2
  exit 2
fi
plan=$1
out=$2
task=${SLURM_ARRAY_TASK_ID:?"not a task of a Slurm job array: SLURM_ARRAY_TASK_ID is not set"}
if [[ ! $task =~ ^[1-9][0-9]{0,8}$ ]]; then
  echo "SLURM_ARRAY_TASK_ID is not a task's number (a whole number from 1): '$task'" >&2
  exit 2
fi
line=$(sed -n "${task}p" "$plan")
if [ -z "$line" ]; then
  echo "$plan has no line $task" >&2
  exit 2
fi
mkdir -p "$out"
# The folder may be shared: whatever stands under the task's name (a file, or a link that someone
# planted) is removed, not followed, and the run's line goes to a file that this task makes anew,
# under a name that nobody can guess, put in place only once the run has ended (a rename replaces
# a name, it never writes through a link).
rm -f -- "$out/$task.jsonl"
part=$(mktemp -- "$out/.$task.jsonl.XXXXXXXX")
trap 'rm -f -- "$part"' EXIT
chmod -- "$(printf '%04o' $((0666 & ~0$(umask))))" "$part"
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
# The line is a command of the plan, quoted by phugoid-study for the shell: running it is the task.
status=0
bash -c "$line" >"$part" || status=$?
mv -f -T -- "$part" "$out/$task.jsonl"
exit "$status"
