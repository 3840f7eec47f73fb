/*
 * Talks to an Ollama server on this machine over HTTP: asks whether it is up, lists its models,
 * pulls a model and generates text. Each call builds a request, sends it to the client's port and
 * turns the JSON answer, described by the small structs below, into a Result whose errors carry
 * the step that failed. Short answers are read whole, while a pull is streamed, cut into lines and
 * reported as progress events line by line. The client's `pulls` map, guarded by `pulls_mu`, holds
 * the progress of running pulls and also keeps a model from being pulled twice at once.
 */
#include "integrations/ollama/client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "codec/describe.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/web/loopback_client.h"
#include "utils/web/model_download_progress.h"

namespace tavrin::integrations::ollama {

namespace asio = boost::asio;
using utils::LoopbackRequest;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::ollama::client";

struct GenerateResponse {
  std::string response;
};
template <class V>
void describe(V& v, GenerateResponse& r) {
  v.record("GenerateResponse");
  v(codec::field("response", r.response));
}

struct ModelInfo {
  std::string name;
};
template <class V>
void describe(V& v, ModelInfo& r) {
  v.record("ModelInfo");
  v(codec::field("name", r.name));
}

struct TagsResponse {
  std::vector<ModelInfo> models;
};
template <class V>
void describe(V& v, TagsResponse& r) {
  v.record("TagsResponse");
  v(codec::field("models", r.models));
}

// The counts are left out (or null) on the steps that have none, such as "pulling manifest".
struct PullResponse {
  std::string status;
  // Kept optional so that a step without counts can be told from one that reports 0.
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> completed;
};
template <class V>
void describe(V& v, PullResponse& r) {
  v.record("PullResponse");
  v(codec::field("status", r.status));
  v(codec::field("total", r.total).or_default());
  v(codec::field("completed", r.completed).or_default());
}

// The address comes from the client's port alone; the Host header names localhost to match. The
// caller sets the time limit because a pull and a generation need very different ones.
LoopbackRequest json_post(const OllamaClient& client, std::string target, const nlohmann::ordered_json& body,
                          std::chrono::milliseconds limit) {
  LoopbackRequest request{"POST", std::move(target), codec::dump_json(body), {}, limit};
  request.headers = {{"Host", "localhost:" + std::to_string(client.port())},
                     {"Content-Type", "application/json"}};
  return request;
}

// Carries no time limit of its own, so a caller that must not wait on a stuck server has to bound
// the call itself.
LoopbackRequest get(const OllamaClient& client, std::string target) {
  LoopbackRequest request{"GET", std::move(target), std::nullopt, {}, LoopbackRequest::kNoLimit};
  request.headers = {{"Host", "localhost:" + std::to_string(client.port())}};
  return request;
}

// Redirects count as failures too: a 302 is reported like any other status outside 200 to 299.
bool is_success(unsigned status) {
  return status >= 200 && status <= 299;
}

// An overloaded server, or a model runner that died under the request, is the server's own
// failure, whatever was asked; Ollama tells of the dead runner only in its answer's text. A 404
// that names a model is a model not pulled yet; any other 404 (a wrong path) is no such thing.
ErrorKind api_error_kind(unsigned status, std::string_view body) {
  // Tested before the 404 rule, so the dead runner's text wins under any status: a 400 carrying it
  // is still server_error.
  if (status == 500 || status == 503 ||
      body.find("llama runner process has terminated") != std::string_view::npos)
    return ErrorKind::server_error;
  // Compared in lower case, so "Model 'x' not found" matches as well. A 404 saying "page not
  // found" names no model and falls through to `other`.
  if (status == 404 && text::to_lower(body).find("model") != std::string::npos) return ErrorKind::not_found;
  return ErrorKind::other;
}

// Needs a request with "stream" false, since the whole body is parsed as a single JSON object.
asio::awaitable<Result<std::string>> generate(const OllamaClient& client, const LoopbackRequest& request) {
  auto reply = co_await utils::loopback_exchange(client.port(), request);
  if (!reply) co_return fail(std::move(reply.error()).context("Failed to send request to Ollama"));
  // The status is judged before the body error, so an HTTP failure keeps its code even if its text
  // was cut off on the way.
  if (!is_success(reply->head.status))
    co_return fail(api_error_kind(reply->head.status, reply->body),
                   fmt::format("Ollama API error (HTTP {}): {}", utils::http_status_text(reply->head.status),
                               reply->body_error ? "Failed to read error response" : reply->body));
  // A 2xx answer whose body broke off is refused here with the transport's reason, rather than as
  // a puzzling JSON error from half a document.
  if (reply->body_error)
    co_return fail(std::move(*reply->body_error).context("Failed to parse Ollama response JSON"));
  auto parsed = codec::from_json_text<GenerateResponse>(reply->body);
  if (!parsed) co_return fail(std::move(parsed.error()).context("Failed to parse Ollama response JSON"));
  co_return std::move(parsed->response);
}

// Cuts the streamed body into lines. A line that arrives over several pieces is put together
// before it is read, so no progress record is lost to where the pieces happen to break.
class LineSplitter {
 public:
  template <class F>
  void feed(std::string_view piece, F&& on_line) {
    // Fed `{"a":1}\n{"b"` and then `:2}\n`, this calls on_line with `{"a":1}` the first time and
    // with `{"b":2}` the second. The view passed on points into `pending_`, so on_line must not
    // keep it or feed the splitter again.
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending_.data() + start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!on_line(line)) {
        // A false from on_line ends the reading; the rest is dropped so that a later finish() does
        // not hand it out.
        pending_.clear();
        return;
      }
    }
    // Erased once after the loop rather than per line, which would move the rest each time.
    // Without a newline `start` is still 0 and the text waits for the next piece.
    pending_.erase(0, start);
  }
  // The unended rest, once the stream is over.
  template <class F>
  void finish(F&& on_line) {
    if (!pending_.empty()) on_line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

// One progress line of a pull; true when it was the final "success".
bool pull_line(OllamaClient& client, const std::string& model, const std::string& kind,
               std::string_view raw) {
  // `line` is a view into this string, so the string has to live as long as `line` is used. Bytes
  // that are not valid UTF-8 are replaced instead of losing the record.
  const std::string text = text::utf8_lossy(raw);
  std::string_view line = text::trim_ascii(text);
  if (line.empty()) return false;
  auto parsed = codec::from_json_text<PullResponse>(line);
  // A line that does not parse is skipped and the pull goes on; false here means "not finished",
  // not "failed".
  if (!parsed) return false;

  // Held until the function returns, the events below included, so the entry cannot change between
  // being updated and being logged.
  std::lock_guard lock(client.pulls_mu);
  // Finds the "starting" entry the pull put in; the values given here are used only if there is
  // none.
  PullProgress& entry = client.pulls.try_emplace(model, PullProgress{model, "", 0, 0, 0}).first->second;
  entry.status = parsed->status;
  const bool counted = parsed->completed || parsed->total;
  // A step without counts leaves the last numbers standing, so the stored progress does not fall
  // back to 0 between steps.
  if (counted) {
    entry.completed = parsed->completed.value_or(0);
    entry.total = parsed->total.value_or(0);
  }
  // A total of 0 would divide by zero, so the percentage then keeps its earlier value. With
  // 524288000 of 1048576000 bytes it becomes 50.0 and the log shows 500.0MB/1000.0MB.
  if (counted && entry.total != 0)
    entry.percent = static_cast<double>(entry.completed) / static_cast<double>(entry.total) * 100.0;
  TV_DEBUG(kLog, "Download progress (Ollama: {}): {} - {:.1f}% ({:.1f}MB/{:.1f}MB)", model, entry.status,
           entry.percent, static_cast<double>(entry.completed) / 1048576.0,
           static_cast<double>(entry.total) / 1048576.0);
  // A fresh record with no step for every line: each parsed line is one event.
  utils::ModelDownloadProgress progress{model, kind, 0, 0};
  // A step without counts says only its status: "0 of 0" would read as the download starting over.
  if (counted)
    utils::emit_model_download_progress(progress, parsed->completed.value_or(0), parsed->total.value_or(0),
                                        parsed->status);
  else
    utils::emit_model_download_status(progress, parsed->status);
  // The final line has already gone out as a status step above; the closing event follows it.
  if (parsed->status != "success") return false;
  TV_INFO(kLog, "Model {} pulled successfully", model);
  utils::emit_model_download_event(progress);
  return true;
}

}  // namespace

// The port is read from the member `base_url_`, as the parameter has been moved from by then. This
// needs `base_url_` declared before `port_` in the class, because members are initialised in
// declaration order.
OllamaClient::OllamaClient(std::string base_url)
    : base_url_(std::move(base_url)), port_(utils::port_of_base_url(base_url_)) {}

std::string ollama_base_url_for(std::uint16_t port) {
  return "http://localhost:" + std::to_string(port);
}

std::shared_ptr<OllamaClient> ollama_client_new(std::string base_url) {
  return std::make_shared<OllamaClient>(std::move(base_url));
}

// True when a 2xx head arrives. Any failure to connect or a bad status reads as false, with no
// reason given to the caller.
asio::awaitable<bool> ollama_is_available(const OllamaClient& client) {
  const LoopbackRequest request = get(client, "/api/version");
  // Returning false stops the stream after the head; that chosen stop must not show up in
  // `end.error`, or a running server would read as absent.
  const utils::LoopbackHeadCheck on_head = [](const utils::LoopbackHead&) { return false; };  // body unread
  const utils::LoopbackBodySink on_piece = [](std::string_view) { return false; };
  utils::LoopbackStreamEnd end = co_await utils::loopback_stream(client.port(), request, on_head, on_piece);
  co_return end.head && !end.error && is_success(end.head->status);
}

// Gives the names in the server's order. A server with no models is a success with an empty list,
// not an error.
asio::awaitable<Result<std::vector<std::string>>> ollama_list_models(const OllamaClient& client) {
  const LoopbackRequest request = get(client, "/api/tags");
  auto reply = co_await utils::loopback_exchange(client.port(), request);
  if (!reply) co_return fail(std::move(reply.error()).context("Failed to list models"));
  if (!is_success(reply->head.status))
    co_return fail("Failed to list models: HTTP " + utils::http_status_text(reply->head.status));
  if (reply->body_error) co_return fail(std::move(*reply->body_error).context("Failed to parse response"));
  auto tags = codec::from_json_text<TagsResponse>(reply->body);
  if (!tags) co_return fail(std::move(tags.error()).context("Failed to parse response"));
  std::vector<std::string> names;
  names.reserve(tags->models.size());
  for (auto& m : tags->models) names.push_back(std::move(m.name));
  co_return names;
}

// The coroutine keeps references to the client, the model and the kind across its waits, so the
// caller must keep all three alive until it has finished.
asio::awaitable<Result<>> ollama_pull_model_streamed(OllamaClient& client, const std::string& model,
                                                     const std::string& kind) {
  {
    // The block ends the lock before the first co_await: held across a wait, it would stall others
    // that need the map and might be released on another thread.
    std::lock_guard lock(client.pulls_mu);
    // Inserting and testing in one step lets one of two simultaneous callers through. The other
    // gets success at once, without waiting, so its success does not mean that the model is there
    // yet.
    if (!client.pulls.try_emplace(model, PullProgress{model, "starting", 0, 0, 0}).second)
      co_return Result<>{};
  }
  // However the pull ends, a later pull of this model makes a new request.
  struct Forget {
    OllamaClient& client;
    const std::string& model;
    // `forget` is created after the duplicate check, so a turned-away second caller does not erase
    // the first one's entry. It also runs when the coroutine is destroyed midway. It takes
    // `pulls_mu`, so the lock must be free whenever this function is left.
    ~Forget() {
      std::lock_guard lock(client.pulls_mu);
      client.pulls.erase(model);
    }
  } forget{client, model};

  const LoopbackRequest request =
      json_post(client, "/api/pull", nlohmann::ordered_json{{"name", model}, {"stream", true}},
                LoopbackRequest::kNoLimit);
  bool succeeded = false;
  LineSplitter lines;
  const auto on_line = [&](std::string_view line) {
    // Overwritten by each line, which works because the splitter stops at the first true.
    succeeded = pull_line(client, model, kind, line);
    return !succeeded;  // the rest of the stream is dropped after "success"
  };
  const utils::LoopbackHeadCheck on_head = [](const utils::LoopbackHead& head) {
    return is_success(head.status);
  };
  // Returning false ends the transfer itself, where on_line's false stops just the splitting of
  // the current piece.
  const utils::LoopbackBodySink on_piece = [&](std::string_view piece) {
    lines.feed(piece, on_line);
    return !succeeded;
  };
  utils::LoopbackStreamEnd end = co_await utils::loopback_stream(client.port(), request, on_head, on_piece);
  // Counts on the stream setting an error whenever it ends without a head.
  if (!end.head) co_return fail(std::move(*end.error).context("Failed to start model pull"));
  if (!is_success(end.head->status))
    co_return fail("Failed to pull model: HTTP " + utils::http_status_text(end.head->status));
  // Checked before `end.error`: once "success" has been read, how the connection closed no longer
  // matters.
  if (succeeded) co_return Result<>{};
  if (end.error) co_return fail(std::move(*end.error).context("Error reading stream"));
  // Reached after a clean end only, so a half line from a broken stream is not read as a record. A
  // last record sent without a newline still gets its events.
  lines.finish(on_line);
  co_return Result<>{};
}

asio::awaitable<Result<std::string>> ollama_generate(const OllamaClient& client, const std::string& model,
                                                     const std::string& prompt,
                                                     const std::string& image_base64) {
  // "stream" false asks for one JSON object, as generate() needs. The explicit array() keeps a
  // single image a list, since nlohmann may read braces around one value as the value itself.
  const nlohmann::ordered_json body{{"model", model},
                                    {"prompt", prompt},
                                    {"images", nlohmann::ordered_json::array({image_base64})},
                                    {"stream", false},
                                    {"think", false}};
  const LoopbackRequest request = json_post(client, "/api/generate", body, std::chrono::seconds(600));
  co_return co_await generate(client, request);
}

asio::awaitable<Result<std::string>> ollama_generate_with_format(const OllamaClient& client,
                                                                 const std::string& model,
                                                                 const std::string& prompt,
                                                                 const nlohmann::json& format) {
  // Has no image and a limit of 60 s, against 600 s for the call with an image.
  nlohmann::ordered_json body{{"model", model}, {"prompt", prompt}, {"stream", false}};
  body["format"] = nlohmann::ordered_json(format);  // passed through unchanged
  const LoopbackRequest request = json_post(client, "/api/generate", body, std::chrono::seconds(60));
  co_return co_await generate(client, request);
}

}  // namespace tavrin::integrations::ollama
