// What the service-client tests share when they script the service's answers.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "base/context.h"

namespace brenvale::api::testing {

inline const base::Context bg = base::Context::Background();

// Answers with body as JSON and the status.
inline void answer(httplib::Response& res, const nlohmann::json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace brenvale::api::testing
