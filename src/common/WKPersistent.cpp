#include "common/WKPersistent.h"

const WKRuntimeClass WKPersistent::runtimeClass = {"WKPersistent", nullptr, nullptr};

namespace {
const WKRuntimeClassInit g_registration(&WKPersistent::runtimeClass);
}  // namespace

const WKRuntimeClass* WKPersistent::getRuntimeClass() const {
    return &runtimeClass;
}

void WKPersistent::WriteObject(WKArchive&) {}

void WKPersistent::ReadObject(WKArchive&) {}
