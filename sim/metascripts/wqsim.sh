# What the stand-in metascripts share; each of them sources this file.
#
# Attributes of a data file FILE are kept in the side file FILE.wqmeta, one
# NAME=VALUE line per attribute (the file id as FILEID).
#
# A test steers a run through the environment, by the script's name in
# upper case (WQSETFILEID, WQSETMETA, WQGETMETA):
#   WQSIM_<NAME>_OUTPUT  printed first, "\n" making lines;
#   WQSIM_<NAME>_EXIT    the script then ends with this status and does nothing;
#   WQSIM_LOG            a file that gets one line per call: the script's
#                        name and each argument in angle brackets.

wqsim_name=$(basename "$0")
wqsim_upper=$(printf '%s' "$wqsim_name" | tr '[:lower:]' '[:upper:]')

if [ -n "${WQSIM_LOG:-}" ]; then
    {
        printf '%s' "$wqsim_name"
        printf ' <%s>' "$@"
        printf '\n'
    } >>"$WQSIM_LOG"
fi

wqsim_output_var="WQSIM_${wqsim_upper}_OUTPUT"
wqsim_exit_var="WQSIM_${wqsim_upper}_EXIT"
if [ -n "${!wqsim_output_var:-}" ]; then
    printf '%b\n' "${!wqsim_output_var}"
fi
if [ -n "${!wqsim_exit_var:-}" ]; then
    exit "${!wqsim_exit_var}"
fi

# wqsim_set FILE NAME VALUE: sets one attribute, replacing its earlier value;
# the side file is written whole and moved into place.
wqsim_set() {
    local side="$1.wqmeta"
    local temporary="$side.$$"
    if [ -f "$side" ]; then
        awk -v key="$2=" 'index($0, key) != 1' "$side" >"$temporary" || return 1
    else
        : >"$temporary" || return 1
    fi
    printf '%s=%s\n' "$2" "$3" >>"$temporary" && mv -f "$temporary" "$side"
}

# wqsim_get FILE NAME: prints the attribute's value; status 1 when it has none.
wqsim_get() {
    local side="$1.wqmeta"
    [ -f "$side" ] || return 1
    awk -v key="$2=" 'index($0, key) == 1 { print substr($0, length(key) + 1); found = 1 }
                      END { exit found ? 0 : 1 }' "$side"
}
