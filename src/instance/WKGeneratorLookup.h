#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

// The controller's look-ups of registered event generators, one way for all
// of its areas: a missing generator is reported alike wherever it is missed.
namespace WKGeneratorLookup {

// The generator registered under the name; none when there is none (the
// registry has logged what it misses).
Ref<WKEventGeneratorBase> find(const std::string& name);

// Logs catalogue message 26130 for the name under the operation and line,
// and throws WKCommonException 2.
[[noreturn]] void missing(const std::string& name, const char* operation, int line);

// The generator of that name when it is of the class; none otherwise.
template <class Generator>
Ref<Generator> ofClass(const std::string& name) {
    Ref<WKEventGeneratorBase> found = find(name);
    return Ref<Generator>(dynamic_cast<Generator*>(found.get()));
}

// As ofClass, but a missing generator is reported and thrown.
template <class Generator = WKEventGeneratorBase>
Ref<Generator> require(const std::string& name, const char* operation, int line) {
    Ref<Generator> generator = ofClass<Generator>(name);
    if (generator == nullptr) {
        missing(name, operation, line);
    }
    return generator;
}

}  // namespace WKGeneratorLookup
