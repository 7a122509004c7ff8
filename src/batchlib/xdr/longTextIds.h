#pragma once

// The ids under which the texts of requests and replies travel in the
// long-text list when they outgrow their fixed fields, one numbering for all
// the records that use the list.
enum {
    LS_IN_FILE = 1,
    LS_OUT_FILE = 2,
    LS_ERR_FILE = 3,
    LS_CWD = 4,
    LS_XFILE_SUB = 8,
    LS_XFILE_EXEC = 9,
    LS_COMMAND = 10,
    LS_JOB_NAME = 11,
    LS_IN_SPOOL = 12,
    LS_CMD_SPOOL = 13,
    LS_POST_EXEC = 15,
    LS_PRE_EXEC = 16,
    LS_CHKPNT_DIR = 22,
    LS_USER_GROUP = 23,
    LS_DESCRIPTION = 24,
    LS_SELECTION_A = 25,
    LS_SELECTION_B = 26,
    LS_SELECTION_C = 27,
    LS_SELECTION_D = 28,
    LS_RSV_NAME = 36,
};
