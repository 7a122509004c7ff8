/*
 * Converts calendar names and ids by plain text search. calNameExprToID asks the calendar cache
 * for ids, while calIdExprToName and calIdToName go back without it, cutting from "_____" up to
 * the "@": "hol_____3@bob" shows as "hol@bob".
 */
#include "calendar/WKCalendarUtil.h"

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

void escapeCalendarId(std::string& id) {
    WKUtils::replaceAll(id, "\\u", "UE_BS_");
}

void unescapeCalendarId(std::string& id) {
    WKUtils::replaceAll(id, "UE_BS_", "\\u");
}

namespace {
const char* const kDelimiters = "()|&!: ";
const char* const kSeparator = "_____";
}  // namespace

std::string calNameExprToID(const WKCalendarDef& definition) {
    const std::string& text = definition.getExpression();
    std::string out;
    size_t last = 0;
    size_t start = text.find_first_not_of(kDelimiters);
    size_t end =
        start == std::string::npos ? std::string::npos : text.find_first_of(kDelimiters, start);
    while (start != std::string::npos && end != std::string::npos) {
        if (!WKCalendarCache::exists()) {
            logMessage("WKCalendarUtil", 3, "calNameExprToID calendar cache is inaccessible");
            return "";
        }
        std::string word = text.substr(start, end - start);
        std::string index = word;
        if (word.find('@') == std::string::npos) {
            index += "@" + definition.getOwner().toString();
        }
        std::string id = WKCalendarCache::getCalendarCache()->getCalendarId(index);
        // Copies the delimiters between the previous word and this one unchanged. With owner bob,
        // "(hol|x@ann)" looks up "hol@bob" and "x@ann" and keeps the brackets and the bar.
        out += text.substr(last, start - last);
        out += id.empty() ? word : id;
        last = end;
        start = text.find_first_not_of(kDelimiters, end);
        end =
            start == std::string::npos ? std::string::npos : text.find_first_of(kDelimiters, start);
    }
    out += text.substr(last);
    return out;
}

std::string calIdExprToName(const std::string& text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t run = text.find(kSeparator, pos);
        if (run == std::string::npos) {
            break;
        }
        size_t at = text.find('@', run);
        if (at == std::string::npos) {
            break;
        }
        out += text.substr(pos, run - pos);
        // The search goes on from the "@", so the owner and the operators after it are copied next
        // round: "a_____1@bob|b_____2@bob" becomes "a@bob|b@bob".
        pos = at;
    }
    out += text.substr(pos);
    return out;
}

std::string calIdToName(const std::string& id) {
    size_t run = id.find(kSeparator);
    if (run == std::string::npos) {
        return id;
    }
    // Without an "@" everything from the separator on is cut: "hol_____3" gives "hol".
    size_t at = id.find('@');
    return id.substr(0, run) + (at == std::string::npos ? std::string() : id.substr(at));
}
