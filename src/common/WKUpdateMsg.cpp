#include "common/WKUpdateMsg.h"

#include <cstdio>

void WKUpdateMsg::setValue(const std::string& key, const std::string& value) {
    m_values[key] = value;
}

void WKUpdateMsg::setValue(const std::string& key, const char* value) {
    setValue(key, std::string(value != nullptr ? value : ""));
}

void WKUpdateMsg::setValue(const std::string& key, bool value) {
    setValue(key, std::string(value ? "true" : "false"));
}

void WKUpdateMsg::setValue(const std::string& key, long value) {
    setValue(key, std::to_string(value));
}

void WKUpdateMsg::setValue(const std::string& key, int value) {
    setValue(key, std::to_string(value));
}

void WKUpdateMsg::setValue(const std::string& key, double value) {
    char text[512];
    snprintf(text, sizeof text, "%f", value);
    setValue(key, std::string(text));
}
