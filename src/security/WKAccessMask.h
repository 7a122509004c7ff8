#pragma once

#include <cstdint>

// The request codes that operations pass to the access check.
enum WKAccessRequest {
    ACCESS_VIEW = 0,
    ACCESS_QUERY_FLOW = 1,
    ACCESS_TRIGGER = 2,
    ACCESS_PUBLISH = 3,
    ACCESS_UNPUBLISH = 4,
    ACCESS_GLOBAL_VARIABLES = 5,
    ACCESS_RUN_AS = 6,
    ACCESS_REMOVE_FLOW = 7,
    ACCESS_MODIFY_FLOW = 8,
    ACCESS_SET_DEFAULT_VERSION = 9,
    // Code 10 has no name and no operation passes it.
    ACCESS_HOLD_FLOW = 11,
    ACCESS_SUSPEND_INSTANCE = 12,
    ACCESS_RESUME_INSTANCE = 13,
    ACCESS_KILL_INSTANCE = 14,
    ACCESS_RERUN_START_POINT = 15,
    ACCESS_RERUN_INSTANCE = 16,
    ACCESS_CONTROL_WORK_ITEM = 17,
    ACCESS_SET_JOB_COMPLETE = 18,
    ACCESS_ACK_MANUAL_JOB = 19,
    ACCESS_COMPLETE_DEPENDENCY = 20,
    ACCESS_INSTANCE_VARIABLES = 21,
};

// The bits that describe a caller's standing towards a protected object.
enum WKAccessMaskBit : uint32_t {
    MASK_GUEST = 0x1,
    MASK_NOT_GUEST = 0x2,
    MASK_CONTROL_ADMIN = 0x4,
    MASK_ADMIN = 0x8,
    MASK_GROUP_ADMIN = 0x10,
    MASK_GROUP_ADMIN_OF_OWNER = 0x20,
    MASK_NOT_GROUP_ADMIN_OF_OWNER = 0x40,
    MASK_OWNER = 0x80,
    MASK_PUBLISHED = 0x100,
    MASK_CHANGE_FLOW_OWNER = 0x200,
    MASK_USER_VIEW_OPEN = 0x400,
    MASK_FLOW_CHART_VIEW_OPEN = 0x800,
    MASK_GLOBALVAR_OPEN = 0x1000,
    MASK_LIMIT_GROUP_FLOW_OWNER = 0x2000,
};

// The two fixed tables that decide a request from a caller's mask: a row per
// request code of up to eight entries, ended by the first 0; an entry matches
// when the mask holds all its bits. A request is allowed when a granted entry
// matches and no denied entry does. Filled once at start-up, read without a
// lock afterwards.
class WKAccessMask {
  public:
    static constexpr int kRequestCount = 22;
    static constexpr int kEntries = 8;

    virtual ~WKAccessMask() = default;

    static void initGranted();
    static void initDenied();
    // A code outside the table is never granted.
    static bool isGranted(int code, uint32_t mask);
    static bool isDenied(int code, uint32_t mask);
};
