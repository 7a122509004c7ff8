#include "security/WKAccessMask.h"

#include <cstring>

#include "common/logMessage.h"

namespace {

const char* const kSource = "WKAccessMask";

using Table = uint32_t[WKAccessMask::kRequestCount][WKAccessMask::kEntries];

// Written by the two init calls during start-up, before any request is served.
Table g_granted = {};
Table g_denied = {};

bool validCode(int code) {
    return code >= 0 && code < WKAccessMask::kRequestCount;
}

}  // namespace

void WKAccessMask::initGranted() {
    // Owner, administrators, control administrators, the owner's group
    // administrator; a published object and an open view for everybody.
    static const Table kGranted = {
        {0x80, 0x8, 0x4, 0x100, 0x400, 0x20},  // 0 view
        {0x80, 0x8, 0x4, 0x100, 0xC00, 0x20},  // 1 query flow
        {0x80, 0x8, 0x4, 0x302, 0x20},         // 2 trigger
        {0x8, 0x4, 0x20},                      // 3 publish
        {0x8, 0x4, 0x20},                      // 4 unpublish
        {0x8, 0x4, 0x1002},                    // 5 global variables
        {0x80, 0x8, 0x20},                     // 6 run as
        {0x80, 0x8, 0x20},                     // 7 remove flow
        {0x80, 0x8, 0x20},                     // 8 modify flow
        {0x80, 0x8, 0x20},                     // 9 set default version
        {0x80, 0x8, 0x20},                     // 10
        {0x80, 0x8, 0x20},                     // 11 hold flow
        {0x80, 0x8, 0x4, 0x20},                // 12 suspend instance
        {0x80, 0x8, 0x4, 0x20},                // 13 resume instance
        {0x80, 0x8, 0x4, 0x20},                // 14 kill instance
        {0x80, 0x8, 0x4, 0x20},                // 15 rerun start point
        {0x80, 0x8, 0x4, 0x20},                // 16 rerun instance
        {0x80, 0x8, 0x4, 0x20},                // 17 control work item
        {0x80, 0x8, 0x4, 0x20},                // 18 set job complete
        {0x80, 0x8, 0x4, 0x20},                // 19 acknowledge manual job
        {0x80, 0x8, 0x4, 0x20},                // 20 complete dependency
        {0x80, 0x8, 0x4, 0x20},                // 21 instance variables
    };
    memcpy(g_granted, kGranted, sizeof g_granted);
}

void WKAccessMask::initDenied() {
    // While QN_LIMIT_GROUP_FLOW_OWNER is in force, a group administrator who
    // owns the object but administers no group holding himself is refused.
    const uint32_t kOwnGroupless =
        MASK_LIMIT_GROUP_FLOW_OWNER | MASK_OWNER | MASK_NOT_GROUP_ADMIN_OF_OWNER | MASK_GROUP_ADMIN;
    memset(g_denied, 0, sizeof g_denied);
    for (int code = 0; code < kRequestCount; ++code) {
        if (code == ACCESS_TRIGGER || code >= ACCESS_RUN_AS) {
            g_denied[code][0] = kOwnGroupless;
        }
    }
}

bool WKAccessMask::isGranted(int code, uint32_t mask) {
    logMessage(kSource, 7, "WKAccessMask::isGranted: request is %d, mask is 0x%X", code, mask);
    if (validCode(code)) {
        for (int i = 0; i < kEntries && g_granted[code][i] != 0; ++i) {
            const uint32_t entry = g_granted[code][i];
            if ((mask & entry) == entry) {
                logMessage(kSource, 7,
                           "WKAccessMask::isGranted: request is granted by case[%d][%d] <0x%X>",
                           code, i, entry);
                return true;
            }
        }
    }
    logMessage(kSource, 6, "WKAccessMask::isGranted: request is denied");
    return false;
}

bool WKAccessMask::isDenied(int code, uint32_t mask) {
    logMessage(kSource, 7, "WKAccessMask::isDenied: request is %d, mask is 0x%X", code, mask);
    if (!validCode(code)) {
        logMessage(kSource, 6, "WKAccessMask::isDenied: request %d is no request code", code);
        return true;
    }
    for (int i = 0; i < kEntries && g_denied[code][i] != 0; ++i) {
        const uint32_t entry = g_denied[code][i];
        if ((mask & entry) == entry) {
            logMessage(kSource, 6,
                       "WKAccessMask::isDenied: request is denied by case[%d][%d] <0x%X>", code, i,
                       entry);
            return true;
        }
    }
    logMessage(kSource, 7, "WKAccessMask::isDenied: request not denied");
    return false;
}
