/*
 * Answers with the details of each current calendar in storage. One loop reads the stored files,
 * drops unreadable or superseded ones and converts the rest to display form; a second builds the
 * XML from what was kept. The cache decides which version is current, the storage supplies the
 * content.
 */
#include "service/WKGetAllCalendarsMethod.h"

#include <syslog.h>

#include <list>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKCalendarUtil.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

namespace {

// The value goes in as a text node, so markup characters in a description stay data. The new
// element belongs to the parent's document.
void appendText(xercesc::DOMElement* parent, const char* name, const std::string& value) {
    xercesc::DOMDocument* document = parent->getOwnerDocument();
    xercesc::DOMElement* element = document->createElement(WKXMLText(name).get());
    element->appendChild(document->createTextNode(WKXMLText(value).get()));
    parent->appendChild(element);
}

}  // namespace

void WKGetAllCalendarsMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    const char* const op = "WKGetAllCalendarsMethod::invoke";
    logMessage(kSource, LOG_DEBUG, "%s: ... Entered", op);
    WKCalendarStorageBase* storage = WKCalendarStorageBase::getCalendarStorage();
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::list<std::string> names;
    storage->getCalendarIndex(names);
    std::list<WKCalendarDef> kept;
    for (const std::string& fileName : names) {
        logMessage(kSource, LOG_DEBUG2, "%s: checking calendar file = %s", op, fileName.c_str());
        // Declared inside the loop, so nothing read from one file carries over to the next.
        WKCalendarDef definition;
        try {
            // A nonzero result and a WKException are treated alike: the file is skipped and the
            // listing continues, so one bad file does not cost the client the others.
            if (storage->getCalendarDef(fileName, definition) != 0) {
                logMessage(kSource, LOG_DEBUG2, "%s: ignoring calendar file = %s", op,
                           fileName.c_str());
                continue;
            }
        } catch (const WKException&) {
            logMessage(kSource, LOG_DEBUG2, "%s: ignoring calendar file = %s", op,
                       fileName.c_str());
            continue;
        }
        // Older versions still kept for a reference, and leftovers, are not listed.
        if (cache->getCalendarId(calIdToName(fileName)) != fileName) {
            continue;
        }
        // Calendar ids in the expression become names first, then encoded hyphens are restored.
        // This changes only the local copy, not the stored calendar.
        std::string expression = calIdExprToName(definition.getExpression());
        WKUtils::decodeHyphen(expression);
        definition.setExpression(expression);
        std::string owner = definition.getOwner().getUserName();
        WKUtils::decodeHyphen(owner);
        // The owner is rebuilt as a user from the decoded name, since the definition holds a user
        // and not a text.
        definition.setOwner(WKUser(owner, false));
        kept.push_back(definition);
    }
    xercesc::DOMElement* list = out.newElement("calendarList");
    for (const WKCalendarDef& definition : kept) {
        xercesc::DOMElement* calendar = out.newElement("calendar");
        appendText(calendar, "name", definition.getName());
        appendText(calendar, "expr", definition.getExpression());
        appendText(calendar, "owner", definition.getOwner().getUserName());
        appendText(calendar, "descr", definition.getDescription());
        list->appendChild(calendar);
    }
    // The list joins the answer only once it is filled; with no calendars kept, an empty
    // calendarList is still sent.
    out.appendToRoot(list);
    out.setParam(WKOutParams::RETURN, 0);
    logMessage(kSource, LOG_DEBUG, "%s: ... Leaving", op);
}
