#pragma once

#include <sys/types.h>

#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/clusterConf.h"

// The configuration audit trail: audit lines per log name and host, and
// snapshots of the cluster's configuration files whenever one of them changed
// since the last snapshot, all under the audit directory. Switched on by
// VYR_AUDIT_ENABLE in the sudoers file; decided once per process.

// The timestamp file and the snapshot folders in the audit directory.
#define timestampFile ".auditts"
#define snapshotRootDir "config_snapshot"
#define snapshotDirPrefix "snapshot_"
#define auditLogInfix "audit.log"
enum { VY_AUDIT_FILES = 11 };

// Sets auditing up once; 1 on, 2 off.
int auditInit_(void);
// Appends one audit line; 0 (also when auditing is off) or -1.
int auditLog_(int kind, const char* format, ...);
// Copies the audited files that changed into a new snapshot folder; 0 or -1.
int snapshotChangedConfig_(void);
clusterConf* clusterOfLocalHost_(const char* clusterFile, sharedConf* shared);
// Copies in 512-byte blocks through a temporary file; 0 or -1 (also for the
// same path twice).
int copyFile_(const char* source, const char* target);
// Flags: 1 create a file, 2 make a folder, 4 keep the owner. 0, -1 null path,
// -2 neither 1 nor 2, -3 creation failed (an existing entry is fine), -4 the
// owner could not be changed.
int makePathOwned_(const char* path, uid_t uid, gid_t gid, mode_t mode, int flags);
// The audit directory once set up ("" while off).
const char* auditDir_(void);
// Forgets the set-up, so that a test can set auditing up again.
void resetAudit_(void);
