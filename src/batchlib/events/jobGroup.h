#pragma once

#include <cstdint>

// Job group records: GRP_ADD, GRP_MOD, GRP_CTRL and GRP_STATUS.

// GRP_ADD; GRP_MOD has the same form.
struct grpAddRec {
    int userId;
    int64_t submitTime;
    char userName[60];
    char* depCond;
    char* timeEvent;
    char* groupSpec;
    char* descSpec;
    // Bit 0x4 marks an owner change (GRP_MOD).
    int delOptions;
    int delOptions2;
    int fromVantorel;
    char* sla;
    int maxJLimit;
    int grpFlag;
    int new_owner_id;
    char new_owner_name[60];
};

struct grpCtrlRec {
    int userId;
    char userName[60];
    char* groupSpec;
    int options;
    int ctrlOp;
};

struct grpStatusRec {
    char* groupSpec;
    int status;
    int oldStatus;
};

void freeGrpAddRec_(struct grpAddRec* rec);
void freeGrpCtrlRec_(struct grpCtrlRec* rec);
void freeGrpStatusRec_(struct grpStatusRec* rec);
int copyGrpAddRec_(struct grpAddRec* dst, const struct grpAddRec* src);
int copyGrpCtrlRec_(struct grpCtrlRec* dst, const struct grpCtrlRec* src);
int copyGrpStatusRec_(struct grpStatusRec* dst, const struct grpStatusRec* src);
