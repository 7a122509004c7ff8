#!/bin/sh
# Hands one job of the daemon to Slurm and prints its job id. The daemon
# inserts the job's variables below the first line, each value in single
# quotes:
#   QN_EE_SUBMISSION_JOB_NAME      the job instance's full name
#   QN_EE_SUBMISSION_JOB_COMMAND   the job's command line
#   QN_EE_SUBMISSION_JOB_ENV_VARS  NAME=value;NAME=value;... when it has any
# and one variable for each line of submit.conf whose job attribute is set
# (Partition, Account, WorkingDirectory, Stdout, Stderr).
set -f
# Slurm's commands wait a minute for a configuration they cannot read.
if [ -n "${SLURM_CONF:-}" ] && [ ! -r "$SLURM_CONF" ]; then
    echo "submit.sh: cannot read SLURM_CONF $SLURM_CONF" >&2
    exit 1
fi

# A value as one single-quoted word of the job script.
quoted() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# The job script: its environment, then the command line, run by /bin/sh.
job_script() {
    echo '#!/bin/sh'
    old_ifs=$IFS
    IFS=';'
    for pair in ${QN_EE_SUBMISSION_JOB_ENV_VARS:-}; do
        name=${pair%%=*}
        [ "$name" != "$pair" ] || continue
        case "$name" in
            '' | [0-9]* | *[!A-Za-z0-9_]*) continue ;;
        esac
        printf '%s=%s; export %s\n' "$name" "$(quoted "${pair#*=}")" "$name"
    done
    IFS=$old_ifs
    printf '%s\n' "$QN_EE_SUBMISSION_JOB_COMMAND"
}

job_script | sbatch --parsable --job-name="$QN_EE_SUBMISSION_JOB_NAME" \
    ${Partition:+--partition="$Partition"} ${Account:+--account="$Account"} \
    ${WorkingDirectory:+--chdir="$WorkingDirectory"} \
    ${Stdout:+--output="$Stdout"} ${Stderr:+--error="$Stderr"}
