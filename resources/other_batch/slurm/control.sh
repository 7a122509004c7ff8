#!/bin/sh
# control.sh ACTION ID: ends (KILL), suspends (SUSPEND) or resumes (RESUME)
# the Slurm job ID. Slurm lets a user cancel their own jobs; suspend and
# resume take root or an operator of the cluster.
# Slurm's commands wait a minute for a configuration they cannot read.
if [ -n "${SLURM_CONF:-}" ] && [ ! -r "$SLURM_CONF" ]; then
    echo "control.sh: cannot read SLURM_CONF $SLURM_CONF" >&2
    exit 1
fi
case "$2" in
    '' | *[!0-9]*)
        echo "control.sh: not a job id: $2" >&2
        exit 2
        ;;
esac
case "$1" in
    KILL) exec scancel "$2" ;;
    SUSPEND) exec scontrol suspend "$2" ;;
    RESUME) exec scontrol resume "$2" ;;
    *)
        echo "control.sh: unknown action: $1" >&2
        exit 2
        ;;
esac
