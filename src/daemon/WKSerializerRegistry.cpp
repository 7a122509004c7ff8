#include "daemon/WKSerializerRegistry.h"

#include "common/WKException.h"
#include "common/logMessage.h"

std::map<std::type_index, WKSerializerRegistry::AnyWriter>& WKSerializerRegistry::table() {
    static std::map<std::type_index, AnyWriter> writers;
    return writers;
}

std::map<std::type_index, WKSerializerRegistry::AnySinkWriter>& WKSerializerRegistry::sinkTable() {
    static std::map<std::type_index, AnySinkWriter> writers;
    return writers;
}

void WKSerializerRegistry::add(std::type_index type, AnyWriter writer) {
    sinkTable().erase(type);
    table()[type] = std::move(writer);
}

void WKSerializerRegistry::addSink(std::type_index type, AnySinkWriter writer) {
    table().erase(type);
    sinkTable()[type] = std::move(writer);
}

const WKSerializerRegistry::AnySinkWriter* WKSerializerRegistry::findSink(std::type_index type) {
    auto it = sinkTable().find(type);
    return it == sinkTable().end() ? nullptr : &it->second;
}

const WKSerializerRegistry::AnyWriter& WKSerializerRegistry::find(std::type_index type) {
    auto it = table().find(type);
    if (it == table().end()) {
        WKI18NMsg msg(26386, 3);
        msg << type.name();
        logMessage("WKSerializerRegistry", 3, "%s: %s", "WKSerializerRegistry::write",
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return it->second;
}

void WKSerializerRegistry::clear() {
    table().clear();
    sinkTable().clear();
}
