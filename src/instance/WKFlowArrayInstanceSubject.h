#pragma once

#include "event/WKFlowArrayListener.h"

class WKFlowArrayInstance;

// A flow array as its listeners see it: made on the stack around one notice.
class WKFlowArrayInstanceSubject final : public WKFlowArraySubject {
  public:
    explicit WKFlowArrayInstanceSubject(const WKFlowArrayInstance& array) : m_array(array) {}

    std::string arrayName() const override;
    std::string elementFlowName() const override;
    int arrayState() const override;
    int arrayExitCode() const override;
    int firstIndex() const override;
    int lastIndex() const override;
    int elementState(int index) const override;

  private:
    const WKFlowArrayInstance& m_array;
};
