#pragma once

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/sizeUnits.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterName.h"

// The services of the base library and the communication layer that the
// batch layer's records and calls use.
