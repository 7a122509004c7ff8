#pragma once

// The client of the ARM 4.0 measurement library: loaded once per process from
// "libarm4.so" in the library directory after its owner and mode are checked,
// never linked. Every call but the two base64 calls returns 1 while the
// switch of the last armInitialize is off, and 1 with vyerrno 83 when the
// library could not be loaded.

#include "batchlib/base/arm4.h"

// The caller's record of its application; zeroed by the caller, who fills
// the group, the instance, the sub-buffer list and the enabled switch.
struct armAppInfo {
    arm_app_start_handle_t appHandle;
    arm_id_t appId;
    arm_id_t tranId;
    const char* appGroup;
    const char* appInstance;
    arm_buffer4_t buffer;
    int registered;
    int enabled;
};

// The caller's record of one transaction.
struct armTranInfo {
    arm_tran_start_handle_t tranHandle;
    arm_buffer4_t buffer;
    arm_correlator_t currentCorrelator;
    arm_correlator_t parentCorrelator;
    int started;
};

// 0, or -1 when the library is refused, cannot be loaded or lacks an entry point.
int initARM4Lib(void);
// Registers and starts the application and, with a transaction name, registers
// the transaction type: 0; 1; 3, 4 or 5 for the failing step.
int armInitialize(struct armAppInfo* app, const char* appName, const char* tranName);
// 0; 1; 2 application not registered or transaction already started; 6 failed.
int armStart(struct armAppInfo* app, struct armTranInfo* tran);
// 0; 1; 2 transaction not started; 7 failed.
int armStop(struct armTranInfo* tran, int status);
// 0; 1; 8 failed.
int armDestroy(struct armAppInfo* app);
// 0; 1; 9 failed.
int armGetCorrelatorLength(const arm_correlator_t* correlator, arm_correlator_length_t* length);
// All 512 bytes as a new text the caller frees: 685, or -1 with the text null.
int armBase64EncodeCorrelator(const arm_correlator_t* correlator, char** text);
// The decoded bytes (1 to 512) at the front of the zeroed correlator, or -1
// with the correlator untouched.
int armBase64DecodeCorrelator(const char* text, arm_correlator_t* correlator);

// The directory the library is loaded from ("/usr/lib" until changed). Tests
// point it at the stand-in; the daemon never changes it.
void armSetLibDir_(const char* dir);
// Forgets the loaded library and every switch, so that a test can load again.
void armReset_(void);
