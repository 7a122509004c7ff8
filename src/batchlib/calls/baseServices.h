#pragma once

#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

// Services of the base library that the batch layer's records and calls use,
// declared here until the base library's own headers carry them.
int getVYRUserByUid_(int uid, char* buffer, int size);
extern int unifiedUnit;
int parseHpcExtensions_(const char* keywords);
extern char confFullPath[];
const char* vy_getclustername(void);
