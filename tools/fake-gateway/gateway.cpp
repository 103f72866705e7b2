/*
 * Routes each request to the model list, the chat endpoint or the control pages and returns a
 * Reply holding the planned bytes. The body of the model list is built once in the constructor and
 * reused. A chat request passes its checks, is parsed into a ChatCall and goes to
 * BuildChatResponse, and Answer turns the result into a plan. Requests outside the control pages
 * are logged and counted before they are routed, so rejected ones show in the statistics too.
 */
#include "gateway.h"

#include <nlohmann/json.hpp>

#include "chat_answer.h"
#include "text_util.h"

namespace fake {
namespace {

constexpr long long kCreated = 1700000000;

// `message` may contain text from the request, such as an unknown model name, so it is written
// through the JSON helper; `type` is inserted as it stands and must need no escaping.
std::string ErrorJson(const std::string& message, const char* type) {
  std::string j = "{\"error\":{\"message\":";
  AppendJsonValid(&j, message);
  j += ",\"type\":\"" + std::string(type) + "\"}}";
  return j;
}

// The common exit for all replies: keep_alive comes from the request and has to be set before
// BuildPlan reads the response.
Reply Answer(Response r, const Request& request, bool tracked = false) {
  r.keep_alive = request.keep_alive;
  return {BuildPlan(r), tracked};
}

Reply JsonAnswer(int status, std::string body, const Request& request) {
  return Answer(Response::Whole(status, std::move(body)), request);
}

std::string ModelListJson(const std::vector<std::string>& models, bool real_shapes) {
  std::string j = "{\"object\":\"list\",\"data\":[";
  for (size_t i = 0; i < models.size(); ++i) {
    if (i > 0) j += ",";
    j += "{\"id\":";
    AppendJsonRaw(&j, models[i]);
    j += ",\"object\":\"model\",\"created\":" + std::to_string(kCreated) +
         ",\"owned_by\":\"tolvex\"";
    if (real_shapes) {
      j += ",\"root\":";
      AppendJsonRaw(&j, models[i]);
      j += ",\"parent\":null,\"max_model_len\":32768,"
           "\"supported_endpoint_types\":[\"openai\",\"anthropic\"],"
           "\"permission\":[{\"id\":\"modelperm-" +
           std::to_string(100000 + i) +
           "\",\"object\":\"model_permission\",\"created\":" + std::to_string(kCreated) +
           ",\"allow_create_engine\":false,\"allow_sampling\":true,\"allow_logprobs\":true,"
           "\"allow_search_indices\":false,\"allow_view\":true,\"allow_fine_tuning\":false,"
           "\"organization\":\"*\",\"group\":null,\"is_blocking\":false}]";
    }
    j += "}";
  }
  j += "]}";
  return j;
}

// The parts of a chat request body that shape the answer. Returns false
// with *err set when the body is not a JSON object with a string "model".
bool ParseChatBody(const std::string& body, ChatCall* call, std::string* err) {
  using nlohmann::json;
  // The false argument turns off exceptions: malformed text gives a discarded value, which the
  // next line reports as an ordinary error.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *err = "request body is not a JSON object";
    return false;
  }
  auto model = doc.find("model");
  if (model == doc.end() || !model->is_string()) {
    *err = "\"model\" is required";
    return false;
  }
  call->model = model->get<std::string>();
  auto stream = doc.find("stream");
  // Only a JSON true asks for a stream. A missing member, null or the string "true" means a whole
  // answer, not an error.
  call->stream = stream != doc.end() && stream->is_boolean() && stream->get<bool>();
  auto options = doc.find("stream_options");
  // Presence alone counts, even with null as the value, whereas include_usage is read only from an
  // object.
  call->stream_options = options != doc.end();
  if (call->stream_options && options->is_object()) {
    auto usage = options->find("include_usage");
    call->include_usage = usage != options->end() && usage->is_boolean() && usage->get<bool>();
  }
  auto messages = doc.find("messages");
  if (messages != doc.end() && messages->is_array()) {
    // Adds up the words over all messages, so `call` must arrive with prompt_words at 0. Entries
    // that are not objects and content that is not a string are passed over without an error.
    for (const json& m : *messages) {
      if (!m.is_object()) continue;
      auto content = m.find("content");
      if (content != m.end() && content->is_string()) {
        call->prompt_words += CountWords(content->get_ref<const std::string&>());
      }
    }
  }
  return true;
}

}  // namespace

// The model list reads scenario_, not the parameter, which has been moved from by then. A
// configured models_body replaces the generated list entirely.
Gateway::Gateway(Scenario scenario, std::string key)
    : scenario_(std::move(scenario)),
      expected_auth_("Bearer " + key),
      models_body_(MakeBytes(scenario_.models_body
                                 ? *scenario_.models_body
                                 : ModelListJson(scenario_.models, scenario_.real_shapes))) {}

bool Gateway::Authorized(const Request& request) const {
  // Compares the whole header value, so the "Bearer " prefix and its letter case must match too.
  return request.Header("Authorization") == expected_auth_;
}

Reply Gateway::Handle(const Request& request) {
  std::string_view path = request.Path();
  // A prefix test. Control requests leave before logging and counting, so looking at the
  // statistics does not change them.
  if (path.rfind("/_", 0) == 0) return Control(request);
  stats_.Log(request);
  stats_.CountRequest();
  if (path == "/v1/models") return Models(request);
  if (path == "/v1/chat/completions") return Chat(request);
  return JsonAnswer(404, ErrorJson("no such endpoint", "invalid_request_error"), request);
}

Reply Gateway::Models(const Request& request) {
  stats_.CountModels();
  // The key is checked before the method: a POST without a valid key gets 401, not 405.
  if (!Authorized(request)) {
    return JsonAnswer(401, ErrorJson("invalid api key", "invalid_request_error"), request);
  }
  if (request.method != "GET") {
    return JsonAnswer(405, ErrorJson("method not allowed", "invalid_request_error"), request);
  }
  Response r;
  r.status = scenario_.models_status.value_or(200);
  // Refers to the prepared body even when models_status is an error, so a configured failure still
  // carries the list unless models_body says otherwise.
  r.pieces.push_back({0, models_body_});
  r.delay_ms = scenario_.models_delay_ms;
  return Answer(std::move(r), request);
}

Reply Gateway::Chat(const Request& request) {
  stats_.ChatStarted();
  // The lambda gives every early return one common exit, so `tracked` is set below on errors as
  // well as answers, matching the ChatStarted call above.
  Reply reply = [&] {
    if (!Authorized(request)) {
      return JsonAnswer(401, ErrorJson("invalid api key", "invalid_request_error"), request);
    }
    if (request.method != "POST") {
      return JsonAnswer(405, ErrorJson("method not allowed", "invalid_request_error"), request);
    }
    ChatCall call;
    std::string err;
    if (!ParseChatBody(request.body, &call, &err)) {
      return JsonAnswer(400, ErrorJson(err, "invalid_request_error"), request);
    }
    if (!scenario_.known.count(call.model)) {
      return JsonAnswer(
          404, ErrorJson("model '" + call.model + "' does not exist", "invalid_request_error"),
          request);
    }
    // Taken only after all checks, so rejected requests leave no gap in the "chatcmpl-N" numbers.
    call.id = next_chat_id_.fetch_add(1);
    call.real_shapes = scenario_.real_shapes;
    return Answer(BuildChatResponse(scenario_.For(call.model), call), request);
  }();
  reply.tracked = true;
  return reply;
}

Reply Gateway::Control(const Request& request) {
  std::string_view path = request.Path();
  if (path == "/_stats") return JsonAnswer(200, stats_.StatsJson(), request);
  if (path == "/_requests") return JsonAnswer(200, stats_.RequestsJson(), request);
  if (path == "/_faults") return JsonAnswer(200, FaultsJson(), request);
  if (path == "/_reset") {
    // Reset changes state, so unlike the pages that only report, it insists on POST.
    if (request.method != "POST") {
      return JsonAnswer(405, ErrorJson("use POST", "invalid_request_error"), request);
    }
    stats_.Reset();
    // Numbering starts over together with the statistics, so the next accepted chat is chatcmpl-1
    // again.
    next_chat_id_ = 1;
    return JsonAnswer(200, "{\"ok\":true}", request);
  }
  return JsonAnswer(404, ErrorJson("no such endpoint", "invalid_request_error"), request);
}

std::string Gateway::FaultsJson() const {
  std::string j = "[";
  bool first = true;
  for (const std::string& model : scenario_.models) {
    // Asks PickFault with the same behaviour and model name that BuildChatResponse uses. Models
    // without a fault are left out, so "[]" means that none has one.
    Fault f = PickFault(scenario_.For(model), model);
    if (f == Fault::kNone) continue;
    // The comma depends on what has been written, not on the loop position, because skipped models
    // would otherwise leave stray commas.
    if (!first) j += ",";
    first = false;
    j += "{\"model\":";
    AppendJsonValid(&j, model);
    j += ",\"fault\":\"" + std::string(FaultName(f)) + "\"}";
  }
  j += "]";
  return j;
}

}  // namespace fake
