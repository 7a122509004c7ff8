#pragma once

#include <cstdint>
#include <cstdio>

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

// Readers: 0, 46 (a text appended, none for a bad group flag or owner id)
// or 55. Writers of the body and its line end: 0, or 54.
int readGrpAdd(const char* body, struct grpAddRec* rec);
int readGrpMod(const char* body, struct grpAddRec* rec);
int readGrpCtrl(const char* body, struct grpCtrlRec* rec);
int readGrpStatus(const char* body, struct grpStatusRec* rec);
int writeGrpAdd(FILE* out, const struct grpAddRec* rec);
int writeGrpMod(FILE* out, const struct grpAddRec* rec);
int writeGrpCtrl(FILE* out, const struct grpCtrlRec* rec);
int writeGrpStatus(FILE* out, const struct grpStatusRec* rec);
