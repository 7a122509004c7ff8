#include "calendar/WKCalendarUtil.h"

#include "common/WKUtils.h"

void escapeCalendarId(std::string& id) {
    WKUtils::replaceAll(id, "\\u", "UE_BS_");
}

void unescapeCalendarId(std::string& id) {
    WKUtils::replaceAll(id, "UE_BS_", "\\u");
}
