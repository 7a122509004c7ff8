#pragma once

#include <string>

#include "common/Referable.h"

// The run of one job of a flow instance. For now it carries only its full
// name (the instance id, ":" and the job's path); its states, times, execution
// data and archive form come with the flow instance model.
class WKJobInstance : public Referable {
  public:
    explicit WKJobInstance(const std::string& name) : m_name(name) {}
    virtual ~WKJobInstance() = default;

    const std::string& getName() const { return m_name; }

  private:
    std::string m_name;
};
