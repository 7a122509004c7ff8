/*
 * Cuts definition texts into a type word, item, operator and value, and turns them into event
 * definitions. A generator checks the pieces against its own word list before it builds anything;
 * the "jobarray" generator builds the event model's own class, the others a test definition. A
 * test definition archives its generator type and whole text, and parses that text again when it
 * is read back. Generators have to be registered before testEvent is called, because it looks them
 * up by type name.
 */
#include "support/flow/TestEventModel.h"

#include <algorithm>
#include <cctype>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "event/WKJobArrayEventDef.h"
#include "flow/WKJobDepConstants.h"

const WKRuntimeClass TestEventDef::runtimeClass = {"TestEventDef", &WKEventDef::runtimeClass,
                                                   &WKCreatePersistent<TestEventDef>};
const WKRuntimeClass TestEvent::runtimeClass = {"TestEvent", &WKEvent::runtimeClass,
                                                &WKCreatePersistent<TestEvent>};
namespace {
const WKRuntimeClassInit kTestEventDefInit(&TestEventDef::runtimeClass);
const WKRuntimeClassInit kTestEventInit(&TestEvent::runtimeClass);

// Cuts spaces only, not tabs: "  a b " has begin 2 and end 4, which leaves the three characters "a
// b". A text of nothing but spaces gives an empty string.
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::string upper(std::string text) {
    // Taking the character as unsigned char keeps toupper defined for bytes above 127, which are
    // negative where plain char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(toupper(c)); });
    return text;
}

// Searches codes 0 to 15 for an exact match of the name, so the case of the word matters; parse
// supplies it in upper case. A word that matches none gives -1.
int typeCode(const std::string& word) {
    for (int code = 0; code <= 15; ++code) {
        if (word == WKJobDepConstants::getTypeName(code)) {
            return code;
        }
    }
    return -1;
}
}  // namespace

TestEventText TestEventText::parse(const std::string& text) {
    TestEventText parsed;
    parsed.whole = text;
    // The first "(" and the last ")" are used so that an item may hold brackets itself: in
    // "Done(u:f:a(1))" they are at 4 and 13, and the eight characters between them are "u:f:a(1)".
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        parsed.type = upper(text.substr(0, open));
        std::string arguments = text.substr(open + 1, close - open - 1);
        size_t comma = arguments.find(',');
        // Without a comma the length is npos, and substr then takes the whole argument text as the
        // item.
        parsed.item = trimmed(arguments.substr(0, comma));
        if (comma != std::string::npos) {
            std::string rest = arguments.substr(comma + 1);
            size_t second = rest.find(',');
            parsed.op = trimmed(rest.substr(0, second));
            if (second != std::string::npos) {
                // Everything after the second comma belongs to the value, further commas included.
                // "Exit(u:f:j,>,0)" gives item "u:f:j", operator ">" and value "0".
                parsed.value = trimmed(rest.substr(second + 1));
            }
        }
        return parsed;
    }
    size_t comma = text.find(',');
    // A text that fits neither form leaves just the whole text set, which is enough for generators
    // without a word list.
    if (comma != std::string::npos && open == std::string::npos) {
        // The exception form: type word, name and, for the timed kinds, minutes.
        parsed.type = upper(text.substr(0, comma));
        std::string rest = text.substr(comma + 1);
        size_t second = rest.find(',');
        bool timed = parsed.type == "OVERRUN" || parsed.type == "UNDERRUN";
        // Only the timed kinds split off minutes: "Overrun,u:f:j,10" gives item "u:f:j" and value
        // "10". For the other words a second comma stays part of the item. Nothing is trimmed in
        // this form.
        parsed.item = timed ? rest.substr(0, second) : rest;
        if (timed && second != std::string::npos) {
            parsed.value = rest.substr(second + 1);
        }
    }
    return parsed;
}

TestEventDef::TestEventDef(const std::string& generatorType, const std::string& text)
    : m_generatorType(generatorType), m_text(TestEventText::parse(text)) {}

bool TestEventDef::equals(const WKEventDef* other) const {
    // The cast gives null for a null pointer or another class, so both compare unequal. The texts
    // are compared as written: "Done(x)" and "DONE(x)" are different definitions although both
    // have type DONE.
    const auto* o = dynamic_cast<const TestEventDef*>(other);
    return o != nullptr && o->m_generatorType == m_generatorType && o->m_text.whole == m_text.whole;
}

Ref<WKEventDef> TestEventDef::copy() const {
    auto* copy = new TestEventDef(*this);
    // rfind from position 0 can match at the very start only. Dropping the seven letters turns
    // "dynamicflow_except" into "flow_except"; other types are copied unchanged.
    if (m_generatorType.rfind("dynamic", 0) == 0) {
        copy->m_generatorType = m_generatorType.substr(7);
    }
    return Ref<WKEventDef>(copy);
}

Ref<WKEvent> TestEventDef::createEvent() {
    return Ref<WKEvent>(new TestEvent(Ref<WKEventDef>(this)));
}

void TestEventDef::WriteObject(WKArchive& ar) {
    ar << "<TestEventDef>";
    WKEventDef::WriteObject(ar);
    // ReadObject takes the values in this same order, between the same tags and after the base
    // part, so a change here needs its counterpart there.
    ar << m_generatorType << m_text.whole;
    ar << "</TestEventDef>";
}

void TestEventDef::ReadObject(WKArchive& ar) {
    verifyClassTag(ar, "TestEventDef", true, 6058);
    WKEventDef::ReadObject(ar);
    std::string text;
    ar >> m_generatorType >> text;
    // The type, item, operator and value are not in the archive; parsing the text brings them
    // back.
    m_text = TestEventText::parse(text);
    verifyClassTag(ar, "TestEventDef", false, 6059);
}

Ref<WKEventDef> TestGenerator::parseEvent(const std::string& text) {
    if (text.empty()) {
        throw WKCommonException(18, 3);
    }
    TestEventText parsed = TestEventText::parse(text);
    // An empty word list skips both checks. With a list, the text must yield an item and a listed
    // word, so "Foo(u:f:j)" is refused for its word and "Done()" for its missing item.
    if (!m_words.empty() && (parsed.item.empty() || std::find(m_words.begin(), m_words.end(),
                                                              parsed.type) == m_words.end())) {
        throw WKCommonException(18, 3);
    }
    if (m_type == "jobarray") {
        return Ref<WKEventDef>(
            new WKJobArrayEventDef(parsed.item, parsed.op, parsed.value, typeCode(parsed.type)));
    }
    return Ref<WKEventDef>(new TestEventDef(m_type, text));
}

void registerTestGenerators() {
    const std::vector<std::string> jobWords = {"DONE", "END", "START", "NEW", "FAIL", "EXIT"};
    const std::vector<std::string> arrayWords = {
        "DONE",     "NUMDONE", "EXIT", "NUMEXIT",     "END",         "NUMEND",     "START",
        "NUMSTART", "NEW",     "FAIL", "ELEMENTDONE", "ELEMENTEXIT", "ELEMENTEND", "ELEMENTSTART"};
    const std::vector<std::string> flowWords = {"DONE",   "EXIT", "NUMDONE", "NUMEXIT", "NUMSTART",
                                                "NUMEND", "FAIL", "END",     "START"};
    const std::vector<std::string> exceptionWords = {"MISSCHEDULE", "STARTFAILED", "CANNOTRUN",
                                                     "OVERRUN", "UNDERRUN"};
    for (const char* type :
         {"vyr", "local", "manual", "otherbatch", "variable", "script", "link", "alarm"}) {
        WKEventGeneratorBase::registerEventGenerator(type, new TestGenerator(type, jobWords));
    }
    WKEventGeneratorBase::registerEventGenerator("jobarray",
                                                 new TestGenerator("jobarray", arrayWords));
    for (const char* type : {"flow", "flowarray", "dynamicflow", "dynamicflowarray"}) {
        WKEventGeneratorBase::registerEventGenerator(type, new TestGenerator(type, flowWords));
    }
    for (const char* type : {"job_except", "jobarray_except", "flow_except", "flowarray_except",
                             "dynamicflow_except", "dynamicflowarray_except"}) {
        WKEventGeneratorBase::registerEventGenerator(type, new TestGenerator(type, exceptionWords));
    }
    // The empty list lets calendar and file texts through whole, whatever their form.
    for (const char* type : {"CalendarTime_v1", "FileAgent_v1.0"}) {
        WKEventGeneratorBase::registerEventGenerator(type, new TestGenerator(type, {}));
    }
}

Ref<WKEventDef> testEvent(const std::string& generatorType, const std::string& text) {
    // The generator found is used at once, so the type must already be registered.
    return WKEventGeneratorBase::getEventGenerator(generatorType)->parseEvent(text);
}
