#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include "batchlib/base/hashTable.h"

// Whether live changes are written to working copies, and why not when they
// are not: a failure code with its message (what happened, and what the
// administrator must run) that stays until it is cleared; the check mode; the
// daemon's callbacks; and the control sums that show a later check whether a
// configuration file was changed by hand.

enum { LIC_FAIL_MSG_SIZE = 4096 };

extern int LiC_Psis_enablePersist;
extern int LiC_Psis_persistCheckMode;
extern int LiC_Psis_daemonType;  // 1 load information daemon, 2 master batch daemon
extern int LiC_histFailFlag;
extern char* LiC_Psis_confWorkingDir;  // the working directory, or null
extern hTable* LiC_ConfCheckSum;       // path -> LiC_confControlSum

typedef void (*LiC_getName4LimitVFn)(const char* sectionName, int newStart, char* nameBuf);
typedef void (*LiC_userSwitchFn)(void);
typedef char* (*LiC_whichFileReadingFn)(const char* confName);

extern LiC_getName4LimitVFn LiC_Psis_getName4LimitV;
extern LiC_userSwitchFn LiC_Psis_chToManagerUser;
extern LiC_userSwitchFn LiC_Psis_chToBatchUser;
extern LiC_whichFileReadingFn LiC_Psis_whichFileReading;

typedef struct LiC_confControlSum {
    char* fileName;
    struct stat statSnapshot;
    int copied;
    int inWorkingDir;
} LiC_confControlSum;

void LiC_enablePersist(void);
void LiC_disablePersist(void);
int LiC_isPersistOff(void);

void LiC_setPersistFailFlag(int code, const char* path);
int LiC_getPersistFailFlag(void);
// The message buffer itself; LiC_copyPersistFailState reads code and message
// as one, for a thread that may race with a failing one.
const char* LiC_getPersistFailMsg(void);
int LiC_copyPersistFailState(char* message, size_t size);
void LiC_setPersistFailMsg(const char* text);

void LiC_setPersistCheckMode(int mode);
void LiC_setHistFailFlag(int flag);

[[nodiscard]] int LiC_registerGetName4LimitV(LiC_getName4LimitVFn function);
// The identity callbacks run around file work, also on the worker thread:
// they must switch only the calling thread's file identity (setfsuid,
// setfsgid), since a seteuid there would change every thread's.
[[nodiscard]] int LiC_registerUserSwitch(LiC_userSwitchFn toManager, LiC_userSwitchFn toDaemon);
[[nodiscard]] int LiC_registerWhichFileReading(LiC_whichFileReadingFn function);

// The control-sum table (made by the initialisation) and its release.
[[nodiscard]] int LiC_createConfCheckSumTable(void);
void LiC_freeConfCheckSumTable(void);
LiC_confControlSum* LiC_CreateAConfControlSum(const char* path, const char* fileName, int copied);
void LiC_freeConfControlSum(void* record);
