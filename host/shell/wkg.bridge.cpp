// The message bridge's two transports, both ending in bridge::judgeRead():
//  1. the script message handler "quirewellIpc", registered with a reply in
//     the bridge's own script world, so only the bridge script reaches it;
//     the sender's origin is the one that script reads off its frame;
//  2. POST requests on quirewell-ipc://localhost/, the command in a header,
//     the body read asynchronously; the sender's origin is the request's
//     Origin header.
// Everything here runs on the main thread. Nothing a page sends is run: the
// judge only ever answers with a refusal or the channel plug-in's reply. A
// dropped message keeps nothing: its reply or request is let go at once.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "host/bridge/bridge_script.h"
#include "host/bridge/json_string.h"
#include "host/common/utf8.h"
#include "host/shell/backend.h"

namespace qw::shell {
namespace {

const std::string kHandlerName{bridge::kMessageHandlerName};
const std::string kIpcScheme{bridge::kIpcScheme};
const std::string kScriptWorld{bridge::kScriptWorld};

void noteDrop(Shell& shell, const bridge::Drop& drop) {
  std::optional<std::string> line = shell.dropLog.note(drop.diagnostic);
  if (!line) return;
  line->push_back('\n');
  std::fputs(line->c_str(), stderr);
}

bridge::Verdict judgeGuarded(const bridge::ReadMessage& message, const bridge::BridgeRun& run) {
  try {
    return bridge::judgeRead(message, run);
  } catch (const std::exception& e) {
    // Answered as a refusal; no exception crosses into WebKit.
    return bridge::Error{std::string("bridge failure: ") + e.what()};
  }
}

// ---- transport 1: script message handler with reply -------------------------

// A string member read whole: through its JSON form, which escapes a NUL
// and a lone surrogate instead of ending the text there.
std::optional<std::string> stringMember(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object) || !jsc_value_object_has_property(object, name)) return std::nullopt;
  GRef<JSCValue> member = adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(member.get())) return std::nullopt;
  GCharPtr json(jsc_value_to_json(member.get(), 0));
  if (!json) return std::nullopt;
  return bridge::unquoteJson(json.get());
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const std::string& label = shell.context.config.app.windows.front().label;
  bridge::ReadMessage message{{}, stringMember(value, "key"), {}, label, label, {}};
  // A stranger's texts are not even read.
  if (message.invokeKey && bridge::carriesRunKey(*message.invokeKey, shell.bridgeRun)) {
    message.command = stringMember(value, "cmd");
    message.payloadJson = stringMember(value, "payload");
    message.origin = stringMember(value, "origin").value_or("");
  }
  const bridge::Verdict verdict = judgeGuarded(message, shell.bridgeRun);
  if (const auto* ok = std::get_if<bridge::Ok>(&verdict)) {
    GRef<JSCValue> result = adopt(jsc_value_new_string_from_bytes(
        jsc_value_get_context(value), GBytesPtr(g_bytes_new(ok->json.data(), ok->json.size())).get()));
    webkit_script_message_reply_return_value(reply, result.get());
  } else if (const auto* error = std::get_if<bridge::Error>(&verdict)) {
    webkit_script_message_reply_return_error_message(reply, bridge::jsonQuote(error->message).c_str());
  } else {
    // The reply is released unanswered and resolves with undefined, which
    // the bridge script, the only sender that reaches this handler, takes
    // for no answer.
    noteDrop(shell, std::get<bridge::Drop>(verdict));
  }
  return TRUE;
}

// ---- transport 2: the IPC scheme ---------------------------------------------

void answerIpc(WebKitURISchemeRequest* request, int status, const std::string& origin, std::string_view body) {
  assets::Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  // Any sender with the key may read its answer (a refusal, in this
  // program); the judge, not CORS, decides what a sender may do.
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  response.body.assign(body.begin(), body.end());
  respond(request, std::move(response));
}

void answerIpcError(WebKitURISchemeRequest* request, const std::string& origin, std::string_view message) {
  answerIpc(request, 400, origin, bridge::jsonQuote(message));
}

// No answer: the request fails as a load on a scheme nobody serves would, so
// the sender learns nothing, and WebKit frees the request and its body now.
// (A request kept open to stay pending keeps its whole body with it.)
void dropIpc(Shell& shell, WebKitURISchemeRequest* request, const bridge::Drop& drop) {
  noteDrop(shell, drop);
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

struct IpcCall {
  Shell* shell;
  GRef<WebKitURISchemeRequest> request;
  bridge::ReadMessage message;
  GRef<GOutputStream> sink;
};

void judgeIpc(IpcCall& call) {
  Shell& shell = *call.shell;
  const bridge::Verdict verdict = judgeGuarded(call.message, shell.bridgeRun);
  if (const auto* ok = std::get_if<bridge::Ok>(&verdict)) {
    answerIpc(call.request.get(), 200, call.message.origin, ok->json);
  } else if (const auto* error = std::get_if<bridge::Error>(&verdict)) {
    answerIpcError(call.request.get(), call.message.origin, error->message);
  } else {
    dropIpc(shell, call.request.get(), std::get<bridge::Drop>(verdict));
  }
}

void onIpcBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<IpcCall> call(static_cast<IpcCall*>(data));
  ErrorSlot error;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, error.out());
  if (error) {
    answerIpcError(call->request.get(), call->message.origin,
                   std::string("unreadable bridge request body: ") + error.message());
    return;
  }
  // Stealing needs the stream closed: hence CLOSE_TARGET on the splice.
  GBytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(call->sink.get())));
  call->sink.reset();
  gsize size = 0;
  const auto* body = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string payload(body ? body : "", size);
  bytes.reset();
  if (isValidUtf8(payload)) call->message.payloadJson = std::move(payload);
  judgeIpc(*call);
}

}  // namespace

IpcHeaders readIpcHeaders(SoupMessageHeaders* headers) {
  IpcHeaders read;
  if (!headers) return read;
  // get_list, not get_one: which of several copies get_one returns is not
  // defined, so a right key beside a wrong one could pass.
  auto whole = [headers](std::string_view name) -> std::optional<std::string> {
    const char* value = soup_message_headers_get_list(headers, std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  read.invokeKey = whole(bridge::kInvokeKeyHeader);
  read.command = whole(bridge::kCommandHeader);
  read.origin = whole("Origin").value_or("");
  return read;
}

namespace {

void onIpcRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const IpcHeaders head = readIpcHeaders(webkit_uri_scheme_request_get_http_headers(request));
  const std::string& origin = head.origin;

  // The key before anything else: a stranger finds nothing here, whatever
  // its method, host or path, and its body is never read.
  if (!head.invokeKey || !bridge::carriesRunKey(*head.invokeKey, shell.bridgeRun)) {
    // judgeRead drops every message without the key and names the line.
    dropIpc(shell, request, std::get<bridge::Drop>(bridge::judgeRead(bridge::ReadMessage{}, shell.bridgeRun)));
    return;
  }

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (std::string_view(method ? method : "GET") != "POST") {
    answerIpc(request, 405, origin, bridge::jsonQuote("the IPC scheme takes POST requests only"));
    return;
  }

  // Only the scheme and host of the address are read; another host has no
  // command.
  const char* address = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> command;
  if (head.command && std::string_view(address ? address : "").starts_with(bridge::kIpcSchemeBase))
    command = bridge::decodeCommandHeader(*head.command);
  const std::string& label = shell.context.config.app.windows.front().label;
  auto call = std::make_unique<IpcCall>(
      IpcCall{&shell, retain(request),
              bridge::ReadMessage{std::move(command), head.invokeKey, std::nullopt, label, label, origin}, {}});

  GRef<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    // WebKit hands over no body for an empty one.
    call->message.payloadJson = "";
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
  // Every frame gets both scripts, so each frame's calls are sent, and
  // judged, as its own. WebKitGTK runs user scripts of a world of our own
  // even in sandboxed and data: frames.
  const std::string page = bridge::pageScript();
  UserScriptPtr pageScript(webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(contentManager, pageScript.get());
  const std::string bridgeSource = bridge::bridgeScript(shell.builder.invokeKey());
  UserScriptPtr bridgeScript(webkit_user_script_new_for_world(
      bridgeSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kScriptWorld.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(contentManager, bridgeScript.get());
  g_signal_connect(contentManager, ("script-message-with-reply-received::" + kHandlerName).c_str(),
                   G_CALLBACK(onScriptMessage), &shell);
  // Registered in the bridge's world only: window.webkit.messageHandlers of
  // the page's own world, in any frame, has no such handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager, kHandlerName.c_str(),
                                                                         kScriptWorld.c_str());
}

void registerIpcScheme(Shell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme.c_str(), onIpcRequest, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme.c_str());
}

}  // namespace qw::shell
