// The private asset origin quirewell://localhost, and the one way both
// schemes answer a request. WebKit calls the scheme handler on the main
// thread; the request road runs on a GLib worker thread (a GTask), reading the
// provider without a lock (it is read-only), and the response is finished
// back on the main thread, where the task's callback runs.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/assets/request_road.h"
#include "host/shell/backend.h"

namespace qw::shell {
namespace {

struct AssetJob {
  GRef<WebKitURISchemeRequest> request;
  std::string address;
  const assets::AssetProvider* provider = nullptr;
  assets::Response response;
};

assets::Response internalError(std::string_view what) {
  assets::Response r;
  r.status = 500;
  r.headers = {{"Content-Type", "text/plain"},
               {"Access-Control-Allow-Origin", std::string(bridge::kAssetOrigin)}};
  r.body.assign(what.begin(), what.end());
  return r;
}

// Worker thread.
void answerOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto& job = *static_cast<AssetJob*>(data);
  try {
    job.response = assets::requestRoad(*job.provider, bridge::kAssetOrigin, job.address);
  } catch (const std::exception& e) {
    // No exception may cross into GLib; the page gets a plain 500 instead.
    job.response = internalError(e.what());
  }
  g_task_return_boolean(task, TRUE);
}

GInputStream* bodyStream(std::vector<std::uint8_t> body) {
  // The buffer moves into the stream's bytes; no copy of the decoded asset.
  auto* held = new std::vector<std::uint8_t>(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             held));
  return g_memory_input_stream_new_from_bytes(bytes.get());
}

// Main thread.
void finishOnMain(GObject*, GAsyncResult* result, gpointer) {
  auto& job = *static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  respond(job.request.get(), std::move(job.response));
}

void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* job = new AssetJob{retain(request), webkit_uri_scheme_request_get_uri(request),
                           static_cast<const assets::AssetProvider*>(data), {}};
  GRef<GTask> task = adopt(g_task_new(nullptr, nullptr, finishOnMain, nullptr));
  g_task_set_task_data(task.get(), job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task.get(), answerOnWorker);
}

}  // namespace

void respond(WebKitURISchemeRequest* request, assets::Response r) {
  const auto length = static_cast<gint64>(r.body.size());
  GRef<GInputStream> stream = adopt(bodyStream(std::move(r.body)));
  GRef<WebKitURISchemeResponse> response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  if (const std::string_view type = r.header("Content-Type"); !type.empty())
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
  SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void registerAssetScheme(WebKitWebContext* context, const assets::AssetProvider& provider) {
  // The provider is owned by the context record, which lives until the
  // process ends; the handler only borrows it.
  const std::string scheme(bridge::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onAssetRequest,
                                         const_cast<assets::AssetProvider*>(&provider), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qw::shell
