// The message bridge's two transports, both ending in bridge::judge():
//  1. the script message handler "quirewellIpc", registered with a reply;
//     the sender's origin is that of the web view's current page;
//  2. POST requests on quirewell-ipc://localhost/<command>, the body read
//     asynchronously; the sender's origin is the request's Origin header.
// Everything here runs on the main thread. Nothing a page sends is run: the
// judge only ever answers with a refusal or the channel plug-in's reply.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "host/shell/backend.h"

namespace qw::shell {
namespace {

using GUriPtr = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;

const std::string kHandlerName{bridge::kMessageHandlerName};
const std::string kIpcScheme{bridge::kIpcScheme};

// scheme://host[:port] of an address, "" when it has no host (about:blank).
std::string originOf(const char* address) {
  if (!address) return {};
  GUriPtr uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
  if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get())) return {};
  std::string origin = g_uri_get_scheme(uri.get());
  origin.append("://").append(g_uri_get_host(uri.get()));
  if (const int port = g_uri_get_port(uri.get()); port > 0) origin.append(":").append(std::to_string(port));
  return origin;
}

void writeDiagnostic(std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fputs(line.c_str(), stderr);
}

bridge::Verdict judgeGuarded(const bridge::BridgeMessage& message, const bridge::BridgeRun& run) {
  try {
    return bridge::judge(message, run);
  } catch (const std::exception& e) {
    // Answered as a refusal; no exception crosses into WebKit.
    return bridge::Error{std::string("bridge failure: ") + e.what()};
  }
}

// ---- transport 1: script message handler with reply -------------------------

std::optional<std::string> stringMember(JSCValue* object, const char* name) {
  if (!jsc_value_object_has_property(object, name)) return std::nullopt;
  GRef<JSCValue> member = adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(member.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(member.get()));
  return std::string(text ? text.get() : "");
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  std::optional<std::string> cmd, key, payload;
  if (jsc_value_is_object(value)) {
    cmd = stringMember(value, "cmd");
    key = stringMember(value, "key");
    payload = stringMember(value, "payload");
  }
  if (!cmd || !key || !payload) {
    webkit_script_message_reply_return_error_message(
        reply, bridge::jsonQuote("unreadable bridge message").c_str());
    return TRUE;
  }
  const std::string& label = shell.context.config.app.windows.front().label;
  const bridge::BridgeMessage message{*cmd, *key, *payload, label, label,
                                      originOf(webkit_web_view_get_uri(shell.view))};
  const bridge::Verdict verdict = judgeGuarded(message, shell.bridgeRun);
  if (const auto* ok = std::get_if<bridge::Ok>(&verdict)) {
    GRef<JSCValue> result = adopt(jsc_value_new_string(jsc_value_get_context(value), ok->json.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  } else if (const auto* error = std::get_if<bridge::Error>(&verdict)) {
    webkit_script_message_reply_return_error_message(reply, bridge::jsonQuote(error->message).c_str());
  } else {
    writeDiagnostic(std::get<bridge::Drop>(verdict).diagnostic);
    // WebKitGTK 2.50 resolves a reply that is released unanswered with
    // undefined, which would look like an answer. A dropped message keeps its
    // reply alive for the rest of the run, so the page's promise stays pending.
    shell.unansweredReplies.push_back(webkit_script_message_reply_ref(reply));
  }
  return TRUE;
}

// ---- transport 2: the IPC scheme ---------------------------------------------

void answerIpc(WebKitURISchemeRequest* request, guint status, const std::string& origin,
               const std::string& body, bool preflight = false) {
  auto* held = new std::string(body);
  GBytesPtr bytes(g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held));
  GRef<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!preflight) {
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    soup_message_headers_append(headers, "Content-Type", "application/json");
  }
  // Any sender may read its answer (a refusal, in this program); the judge,
  // not CORS, decides what a sender may do.
  if (!origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers",
                                (std::string("Content-Type, ") + std::string(bridge::kInvokeKeyHeader)).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct IpcCall {
  Shell* shell;
  GRef<WebKitURISchemeRequest> request;
  bridge::BridgeMessage message;
  GRef<GOutputStream> sink;
};

void judgeIpc(IpcCall& call) {
  Shell& shell = *call.shell;
  const bridge::Verdict verdict = judgeGuarded(call.message, shell.bridgeRun);
  if (const auto* ok = std::get_if<bridge::Ok>(&verdict)) {
    answerIpc(call.request.get(), 200, call.message.origin, ok->json);
  } else if (const auto* error = std::get_if<bridge::Error>(&verdict)) {
    answerIpc(call.request.get(), 400, call.message.origin, bridge::jsonQuote(error->message));
  } else {
    writeDiagnostic(std::get<bridge::Drop>(verdict).diagnostic);
    // No answer at all: the request stays open, so the page's fetch stays pending.
    shell.unansweredRequests.push_back(std::move(call.request));
  }
}

void onIpcBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<IpcCall> call(static_cast<IpcCall*>(data));
  ErrorSlot error;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, error.out());
  if (error) {
    answerIpc(call->request.get(), 400, call->message.origin,
              bridge::jsonQuote(std::string("unreadable bridge request body: ") + error.message()));
    return;
  }
  // Stealing needs the stream closed: hence CLOSE_TARGET on the splice.
  GBytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(call->sink.get())));
  gsize size = 0;
  const auto* data_ = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  call->message.payloadJson.assign(data_ ? data_ : "", size);
  judgeIpc(*call);
}

void onIpcRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* originHeader = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = originHeader ? originHeader : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view verb = method ? method : "GET";

  if (verb == "OPTIONS") {  // CORS preflight for the custom header
    answerIpc(request, 204, origin, "", /*preflight=*/true);
    return;
  }
  if (verb != "POST") {
    answerIpc(request, 405, origin, bridge::jsonQuote("the IPC scheme takes POST requests only"));
    return;
  }

  std::string_view address = webkit_uri_scheme_request_get_uri(request);
  const std::string_view base = bridge::kIpcSchemeBase;
  std::string_view encoded = address.starts_with(base) ? address.substr(base.size()) : std::string_view{};
  if (const auto cut = encoded.find_first_of("?#"); cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  GCharPtr command(g_uri_unescape_segment(encoded.data(), encoded.data() + encoded.size(), nullptr));
  if (!command) {
    answerIpc(request, 400, origin, bridge::jsonQuote("unreadable bridge command"));
    return;
  }

  const char* key = headers ? soup_message_headers_get_one(headers, std::string(bridge::kInvokeKeyHeader).c_str())
                            : nullptr;
  const std::string& label = shell.context.config.app.windows.front().label;
  auto call = std::make_unique<IpcCall>(IpcCall{
      &shell, retain(request), bridge::BridgeMessage{command.get(), key ? key : "", "", label, label, origin}, {}});

  GRef<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    judgeIpc(*call);
    return;
  }
  call->sink = adopt(g_memory_output_stream_new_resizable());
  GOutputStream* sink = call->sink.get();
  // Both CLOSE flags: stealing the bytes asserts on an open memory stream.
  g_output_stream_splice_async(
      sink, body.get(),
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, onIpcBodyRead, call.release());
}

}  // namespace

void installBridge(Shell& shell, WebKitUserContentManager* contentManager) {
  const std::string source = bridge::bridgeScript(shell.builder.invokeKey());
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(contentManager, script.get());
  g_signal_connect(contentManager, ("script-message-with-reply-received::" + kHandlerName).c_str(),
                   G_CALLBACK(onScriptMessage), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager, kHandlerName.c_str(),
                                                                         nullptr);
}

void registerIpcScheme(Shell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme.c_str(), onIpcRequest, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme.c_str());
}

}  // namespace qw::shell
