#pragma once

#include "common/Ref.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "flow/WKEventGeneratorBase.h"

class WKJobInstance;

// What the execution agents' raise helpers call for an exception generator
// of the given type: they find the generator registered under it at every
// call and hold it for the call (the lookup throws when none is registered;
// a generator of another class gives WKCommonException 2). The generator
// offers cannotRunException and startFailedExcepiton.
template <class Generator>
WKExecutionAgentBase::ExceptionRaiser makeExceptionRaiser(const char* generatorType) {
    auto withGenerator = [generatorType](auto call) {
        Ref<WKEventGeneratorBase> registered =
            WKEventGeneratorBase::getEventGenerator(generatorType);
        auto* generator = dynamic_cast<Generator*>(registered.get());
        if (generator == nullptr) {
            throw WKCommonException(2, 3);
        }
        return call(*generator);
    };
    return {[withGenerator](const Ref<WKJobInstance>& job, int code) {
                return withGenerator([&](Generator& generator) {
                    generator.cannotRunException(job, code);
                    return true;
                });
            },
            [withGenerator](const Ref<WKJobInstance>& job, int code) {
                return withGenerator([&](Generator& generator) {
                    return generator.startFailedExcepiton(job, code);
                });
            }};
}
