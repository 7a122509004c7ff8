/*
 * Defines one constant object for each entry of the settings list and gathers their addresses in
 * one vector. The list is included four times, and before each inclusion the four macros are
 * redefined to pick the entries wanted and what becomes of them.
 */
#include "common/WKSettings.h"

namespace WKSettings {
// The entry's name serves as both the object's name and, through #key, the text looked up at run
// time.
#define WK_TEXT(key, def, doc) const WKTextSetting key{#key, WKSetting::Source::Config, def, doc};
#define WK_INT(key, def, least, most, doc) const WKIntSetting key{#key, def, least, most, doc};
#define WK_BOOL(key, def, doc) const WKBoolSetting key{#key, def, doc};
// Left empty so that environment entries vanish here; the macro must still exist, or the inclusion
// would not compile.
#define WK_ENV(key, def, doc)
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV
}  // namespace WKSettings

namespace WKEnvironment {
#define WK_TEXT(key, def, doc)
#define WK_INT(key, def, least, most, doc)
#define WK_BOOL(key, def, doc)
#define WK_ENV(key, def, doc) \
    const WKTextSetting key{#key, WKSetting::Source::Environment, def, doc};
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV
}  // namespace WKEnvironment

const std::vector<const WKSetting*>& WKSettings::all() {
    // Built on the first call. Two inclusions keep the configuration entries ahead of the
    // environment ones, even where the list mixes them.
    static const std::vector<const WKSetting*> kAll = {
#define WK_TEXT(key, def, doc) &WKSettings::key,
#define WK_INT(key, def, least, most, doc) &WKSettings::key,
#define WK_BOOL(key, def, doc) &WKSettings::key,
#define WK_ENV(key, def, doc)
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV
#define WK_TEXT(key, def, doc)
#define WK_INT(key, def, least, most, doc)
#define WK_BOOL(key, def, doc)
#define WK_ENV(key, def, doc) &WKEnvironment::key,
#include "common/WKSettings.def"
#undef WK_TEXT
#undef WK_INT
#undef WK_BOOL
#undef WK_ENV
    };
    return kAll;
}
