#pragma once
// How the API speaks: JSON answers (members sorted, as nlohmann's objects
// keep them), failures as {"error": "…"} with a fitting status, request
// bodies read as JSON objects, and a wrapper that turns every handler's
// exception into such an answer.
#include <functional>
#include <string>
#include <string_view>

#include "http/message.h"
#include <nlohmann/json.hpp>

#include "base/refusal.h"

namespace drovan::server {

using json = nlohmann::json;

void send_json(http::Response& res, int status, const json& body);
void send_error(http::Response& res, int status, const std::string& message);

// The body as a JSON object; an empty body counts as {}. Throws 400.
json parse_json_object(const http::Request& req);
// Throws 400 unless `body[key]` is a string.
std::string required_string(const json& body, const char* key);

// The status a refusal of this kind is answered with.
int status_of(Refusal::Kind kind);

// Whether a failure is a write that found no room (ENOSPC, EDQUOT, EFBIG),
// wherever in the service it happened.
bool is_lack_of_room(const std::exception& e);

// Runs `work`, answering a Refusal with its status, a write that found no
// room (a full disk or quota, a file past its size limit) with 507 and "The
// service has no room to store " + `stored`, and anything else with 500.
// The last two leave a line on standard error for whoever runs the service.
void answer(http::Response& res, const std::function<void()>& work,
            std::string_view stored = "the request's data");

}  // namespace drovan::server
