/*
 * Lists the alarm definitions in two passes: names are resolved to definitions first, then the
 * collected definitions are serialized into the answer. A WKException in either pass is answered
 * with its reason and code.
 */
#include "service/WKGetAlarmsMethod.h"

#include <list>
#include <string>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKXMLAlarmDefSerializer.h"

namespace {
const char* const kSource = "WKAlarmManagerService";
}  // namespace

void WKGetAlarmsMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "WKGetAlarmsMethod::invoke() Entered.");
    try {
        std::list<std::string> names;
        WKAlarmManager::getAlarmManager()->getAlarms(names);
        // Filled completely before anything is written, so a lookup that throws leaves no partial
        // list in the answer.
        std::list<Ref<WKAlarmDef>> alarms;
        for (const std::string& name : names) {
            Ref<WKAlarmDef> alarm = WKAlarmManager::getAlarmManager()->getAlarmDef(name);
            // A name that yields no definition is left out: three names with one null lookup give
            // two items.
            if (alarm) {
                alarms.push_back(alarm);
            }
        }
        logMessage(kSource, 8, "%s(%s) Entered.", "WKOutParams::setParam(WKAlarmDef)", "Alarms");
        out.setItems("Alarms", alarms, [](const Ref<WKAlarmDef>& alarm, xercesc::DOMElement* item) {
            logMessage(kSource, 9, "Serializing %s", alarm->getName().c_str());
            WKXMLAlarmDefSerializer(item).serialize(alarm);
            return true;
        });
        logMessage(kSource, 8, "%s(%s) Exited.", "WKOutParams::setParam(WKAlarmDef)", "Alarms");
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage(kSource, 8, "WKGetAlarmsMethod::invoke() Exited.");
}
