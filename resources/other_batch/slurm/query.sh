#!/bin/sh
# query.sh ID...: one line "ID STATE EXITSTATUS EXECHOST ENDTIME" for each
# Slurm job ID. STATE is PEND, RUNNING, SUSPENDED, DONE or EXIT; EXITSTATUS a
# wait status (the exit code times 256, or the signal); EXECHOST the job's
# nodes, or "-"; ENDTIME, for an ended job, the end the cluster recorded in
# seconds since the epoch (its EndTime is the cluster's local time), else "-".
# One squeue answers for all the jobs, in a fixed format that awk reads field
# by field: nothing the cluster answers is run.
#
# squeue --states=all still lists an ended job for the cluster's MinJobAge
# seconds. A job the cluster no longer knows at all has ended and is
# reported so (EXIT, exit code 1), never asked for again and again. Without
# an answer from the cluster nothing is printed and the exit status is 1:
# the jobs are asked for again later.
#
# query.sh -n NAME SINCE: the same line for each of this user's jobs named
# NAME that the cluster took at SINCE (seconds since the epoch) or later,
# then a line "END"; exit status 1 without "END" when the cluster cannot be
# asked. The monitor asks so after a submission whose answer was lost (a
# crash of the daemon), so that the job is followed, not submitted twice, and
# with SINCE 0 for each job the daemon had taken before it started again, so
# that the job is followed to its end. A job is found while squeue still
# lists it (MinJobAge after its end); one not found then ends Exit.
set -f
# Slurm's commands wait a minute for a configuration they cannot read.
if [ -n "${SLURM_CONF:-}" ] && [ ! -r "$SLURM_CONF" ]; then
    echo "query.sh: cannot read SLURM_CONF $SLURM_CONF" >&2
    exit 1
fi
if [ "$1" = "-n" ]; then
    case "$#:${3:-}" in
        3:*[!0-9]* | 3:) ;;
        3:*) since=$3 ;;
    esac
    if [ -z "${since:-}" ]; then
        echo "query.sh: usage: query.sh -n NAME SINCE" >&2
        exit 2
    fi
    if ! found=$(squeue --noheader --states=all --user="$(id -un)" --name="$2" \
        --Format='JobID:|,SubmitTime:|' 2>&1); then
        printf 'query.sh: %s\n' "$found" >&2
        exit 1
    fi
    # SubmitTime is the cluster's local time, which date reads.
    taken=$(printf '%s\n' "$found" | while IFS='|' read -r id submitted rest; do
        case "$id" in
            '' | *[!0-9]*) continue ;;
        esac
        at=$(date -d "$submitted" +%s 2>/dev/null) || continue
        [ "$at" -lt "$since" ] || printf '%s\n' "$id"
    done)
    if [ -n "$taken" ]; then
        # shellcheck disable=SC2086 # ids only, globbing off
        sh "$0" $taken || exit 1
    fi
    echo END
    exit 0
fi

ids=
for id in "$@"; do
    case "$id" in
        '' | *[!0-9]*) continue ;;
    esac
    ids="${ids:+$ids,}$id"
done
[ -n "$ids" ] || exit 0

if ! answer=$(squeue --noheader --states=all --jobs="$ids" \
    --Format='JobID:|,State:|,exit_code:|,NodeList:|,EndTime:|' 2>&1); then
    case "$answer" in
        # Not one of them is known any more.
        *"Invalid job id"*) answer= ;;
        *)
            printf 'query.sh: %s\n' "$answer" >&2
            exit 1
            ;;
    esac
fi

printf '%s\n' "$answer" | awk -F'|' -v ids="$ids" '
    NF >= 4 && $1 ~ /^[0-9]+$/ {
        state[$1] = $2; status[$1] = $3; host[$1] = $4
        # 2026-12-18T10:00:05, in the local time of the cluster.
        ended = $5
        if (ended ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/) {
            gsub(/[-T:]/, " ", ended)
            at = mktime(ended)
            end[$1] = at > 0 ? at : "-"
        } else {
            end[$1] = "-"
        }
    }
    END {
        n = split(ids, list, ",")
        for (i = 1; i <= n; i++) {
            id = list[i]
            s = state[id]
            code = status[id] ~ /^[0-9]+$/ ? status[id] + 0 : 0
            where = host[id] != "" ? host[id] : "-"
            if (s == "") {
                print id, "EXIT", 256, "-"
            } else if (s ~ /^(PENDING|CONFIGURING|REQUEUED|REQUEUE_FED|REQUEUE_HOLD|RESV_DEL_HOLD)$/) {
                print id, "PEND", 0, "-"
            } else if (s ~ /^(RUNNING|COMPLETING|SIGNALING|STAGE_OUT|RESIZING)$/) {
                print id, "RUNNING", 0, where
            } else if (s ~ /^(SUSPENDED|STOPPED)$/) {
                print id, "SUSPENDED", 0, where
            } else if (s == "COMPLETED") {
                print id, "DONE", code, where, end[id]
            } else if (s ~ /^(CANCELLED|FAILED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|PREEMPTED|BOOT_FAIL|DEADLINE|SPECIAL_EXIT|REVOKED)$/) {
                # An end without a code of its own must not read as success:
                # a cancel is the SIGTERM that scancel sends, anything else
                # exit code 1.
                if (code == 0)
                    code = s == "CANCELLED" ? 15 : 256
                print id, "EXIT", code, where, end[id]
            }
            # A state not known here: asked for again at the next look.
        }
    }'
