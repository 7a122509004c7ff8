#pragma once

#include <vector>

#include "common/WKSetting.h"

// The daemon's settings, each declared once in common/WKSettings.def:
// WKSettings::QN_WORK_DIR for a key of qn.conf, WKEnvironment::TZ for a
// variable of the daemon's environment.
namespace WKSettings {
#define WK_TEXT(key, def, doc) extern const WKTextSetting key;
#define WK_INT(key, def, least, most, doc) extern const WKIntSetting key;
#define WK_BOOL(key, def, doc) extern const WKBoolSetting key;
#define WK_ENV(key, def, doc)
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV

// Every declaration, qn.conf's first, in the order of the file.
const std::vector<const WKSetting*>& all();
}  // namespace WKSettings

namespace WKEnvironment {
#define WK_TEXT(key, def, doc)
#define WK_INT(key, def, least, most, doc)
#define WK_BOOL(key, def, doc)
#define WK_ENV(key, def, doc) extern const WKTextSetting key;
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV
}  // namespace WKEnvironment
