#include "host/bridge/bridge_script.h"

#include "host/bridge/json_string.h"
#include "host/bridge/protocol.h"
#include "host/common/joined_text.h"

namespace qw::bridge {
namespace {

// Each script is its JavaScript text with the protocol's names spliced in
// where they stand, joined at compile time. A spliced name sits inside a
// quoted string or forms a property name, so it must need no escaping.
constexpr bool plainInScript(std::string_view name) {
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == ':' || c == '/' || c == '.';
    if (!plain) return false;
  }
  return !name.empty();
}
static_assert(plainInScript(kPageApiName) && plainInScript(kCallEvent) && plainInScript(kAnswerEvent) &&
              plainInScript(kMessageHandlerName) && plainInScript(kIpcSchemeBase) &&
              plainInScript(kInvokeKeyHeader) && plainInScript(kCommandHeader));

// Laid out as the scripts read, each name spliced in on the line it stands on.
// clang-format off

// Runs at document start in the page's own world of every frame. It holds no
// key: it hands each call to the bridge script of its frame through a DOM
// event and waits for the answer event. What it calls is taken before any
// page script runs, so a later replacement cannot break or watch a call.
constexpr std::string_view kPageScriptParts[] = {R"js((function () {
  'use strict';
  if (window.)js", kPageApiName, R"js() return;
  var win = window;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Str = String;
  var PromiseType = Promise;
  var CustomEventType = CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var pending = Object.create(null);
  var next = 0;

  apply(EventTarget.prototype.addEventListener, win, [')js", kAnswerEvent, R"js(', function (event) {
    var text = apply(detailOf, event, []);
    if (typeof text !== 'string') return;
    var answer;
    try { answer = parse(text); } catch (e) { return; }
    var waiting = pending[answer.id];
    if (!waiting) return;
    delete pending[answer.id];
    if (answer.ok) {
      try { waiting.resolve(parse(answer.json)); } catch (e) { waiting.reject(e); }
    } else {
      waiting.reject(answer.error);
    }
  }, true]);

  // Anything that throws on the way (cyclic or BigInt arguments) rejects the
  // call's promise instead.
  function call(via, cmd, args) {
    return new PromiseType(function (resolve, reject) {
      var payload = stringify(args === undefined ? {} : args);
      var id = ++next;
      var request = stringify({ id: id, via: via, cmd: Str(cmd), payload: payload === undefined ? '{}' : payload });
      pending[id] = { resolve: resolve, reject: reject };
      apply(dispatch, win, [new CustomEventType(')js", kCallEvent, R"js(', { detail: request })]);
    });
  }

  Object.defineProperty(window, ')js", kPageApiName, R"js(', {
    value: Object.freeze({
      invoke: function invoke(cmd, args) { return call('message', cmd, args); },
      invokeViaScheme: function invokeViaScheme(cmd, args) { return call('scheme', cmd, args); }
    }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)js"};
constexpr std::string_view kPageScript = joined<kPageScriptParts>;

// Runs at document start in the bridge's own script world of every frame,
// where page script cannot reach, read or replace anything. Only here is the
// message handler registered and the key known. It sends the frame's own
// origin along, which the message handler cannot tell by itself.
constexpr std::string_view kBridgeHead = R"js((function () {
  'use strict';
  var KEY = )js";

constexpr std::string_view kBridgeTailParts[] = {R"js(;
  var SCHEME_ADDRESS = ')js", kIpcSchemeBase, R"js(';
  var HEX = '0123456789ABCDEF';

  function answer(id, ok, value) {
    var text = JSON.stringify(ok ? { id: id, ok: true, json: value } : { id: id, ok: false, error: value });
    window.dispatchEvent(new CustomEvent(')js", kAnswerEvent, R"js(', { detail: text }));
  }

  // The host rejects with the error text as a JSON string; hand the page the
  // plain text.
  function errorText(reason) {
    var raw = reason && typeof reason === 'object' && 'message' in reason ? reason.message : reason;
    try {
      var value = JSON.parse(raw);
      return typeof value === 'string' ? value : String(raw);
    } catch (e) {
      return String(raw);
    }
  }

  // The UTF-8 of `text`, a lone surrogate as the three bytes it would have,
  // so the host sees the text as sent and refuses it as unreadable, as it
  // does on the message channel. (fetch would turn it into U+FFFD.)
  function utf8(text) {
    var bytes = new Uint8Array(text.length * 3);
    var n = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var low = text.charCodeAt(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i++;
        }
      }
      if (c < 0x80) {
        bytes[n++] = c;
      } else if (c < 0x800) {
        bytes[n++] = 0xC0 | (c >> 6); bytes[n++] = 0x80 | (c & 63);
      } else if (c < 0x10000) {
        bytes[n++] = 0xE0 | (c >> 12); bytes[n++] = 0x80 | ((c >> 6) & 63); bytes[n++] = 0x80 | (c & 63);
      } else {
        bytes[n++] = 0xF0 | (c >> 18); bytes[n++] = 0x80 | ((c >> 12) & 63);
        bytes[n++] = 0x80 | ((c >> 6) & 63); bytes[n++] = 0x80 | (c & 63);
      }
    }
    return bytes.subarray(0, n);
  }

  // A header value holds only a few ASCII characters whole: everything but
  // letters and digits goes percent-encoded, so nothing on the way (header
  // trimming, say) can change the text.
  function percentEncode(text) {
    var bytes = utf8(text);
    var out = '';
    for (var k = 0; k < bytes.length; k++) {
      var b = bytes[k];
      var plain = (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A);
      out += plain ? String.fromCharCode(b) : '%' + HEX[b >> 4] + HEX[b & 15];
    }
    return out;
  }

  // Both transports hand the host the fields as the call carried them; the
  // host refuses one that is not a text as unreadable.
  function viaMessage(call) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.)js", kMessageHandlerName, R"js(;
    if (!handler) return answer(call.id, false, 'message bridge unavailable');
    var message = { cmd: call.cmd, key: KEY, payload: call.payload, origin: window.origin };
    handler.postMessage(message).then(function (json) {
      // A message the shell drops gets no answer; its reply comes back
      // undefined, and the call stays pending.
      if (typeof json === 'string') answer(call.id, true, json);
    }, function (reason) { answer(call.id, false, errorText(reason)); });
  }

  // The command goes in a header, not the address: a URL parser would
  // remove "." and ".." segments and cut at "?" and "#". A call with a field
  // that is not a text goes without the command header, which the host
  // refuses as a member missing: an empty body reaches it as no body, so a
  // missing payload cannot be told by the body alone.
  function viaScheme(call) {
    var readable = typeof call.cmd === 'string' && typeof call.payload === 'string';
    var headers = { ')js", kInvokeKeyHeader, R"js(': KEY, 'Content-Type': 'application/json' };
    if (readable) headers[')js", kCommandHeader, R"js('] = percentEncode(call.cmd);
    var init = { method: 'POST', headers: headers };
    if (typeof call.payload === 'string') init.body = utf8(call.payload);
    fetch(SCHEME_ADDRESS, init).then(function (response) {
      return response.text().then(function (text) {
        if (response.ok) answer(call.id, true, text);
        else answer(call.id, false, errorText(text));
      });
    }).catch(function (reason) { answer(call.id, false, errorText(reason)); });
  }

  window.addEventListener(')js", kCallEvent, R"js(', function (event) {
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    if (call.via === 'message') viaMessage(call);
    else if (call.via === 'scheme') viaScheme(call);
  }, true);
})();
)js"};
constexpr std::string_view kBridgeTail = joined<kBridgeTailParts>;

// clang-format on

}  // namespace

std::string pageScript() { return std::string(kPageScript); }

std::string bridgeScript(std::string_view invokeKey) {
  std::string script(kBridgeHead);
  script.append(jsonQuote(invokeKey));
  script.append(kBridgeTail);
  return script;
}

}  // namespace qw::bridge
