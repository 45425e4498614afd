// A responder that keeps every answer it is given, so that a target can count them: a call must be
// answered exactly once (or, with a wrong key, never).
#pragma once

#include <utility>
#include <vector>

#include "bridge/invoke.h"

namespace velorin::fuzz {

class CollectingResponder final : public bridge::Responder {
  public:
    explicit CollectingResponder(std::vector<bridge::InvokeResponse>& out) : m_out(out) {}
    void respond(bridge::InvokeResponse response) override { m_out.push_back(std::move(response)); }

  private:
    std::vector<bridge::InvokeResponse>& m_out;
};

}  // namespace velorin::fuzz
