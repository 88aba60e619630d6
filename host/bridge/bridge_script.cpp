#include <string>
#include <string_view>

#include "host/bridge/judge.h"

namespace qw::bridge {
namespace {

// Runs at document start in the page's own world of every frame. It holds no
// key: it hands each call to the bridge script of its frame through a DOM
// event and waits for the answer event. What it calls is taken before any
// page script runs, so a later replacement cannot break or watch a call.
constexpr std::string_view kPageScript = R"js((function () {
  'use strict';
  if (window.__quirewell) return;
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

  apply(EventTarget.prototype.addEventListener, win, ['quirewell-bridge-answer', function (event) {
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
      apply(dispatch, win, [new CustomEventType('quirewell-bridge-call', { detail: request })]);
    });
  }

  Object.defineProperty(window, '__quirewell', {
    value: Object.freeze({
      invoke: function invoke(cmd, args) { return call('message', cmd, args); },
      invokeViaScheme: function invokeViaScheme(cmd, args) { return call('scheme', cmd, args); }
    }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)js";

// Runs at document start in the bridge's own script world of every frame,
// where page script cannot reach, read or replace anything. Only here is the
// message handler registered and the key known. It sends the frame's own
// origin along, which the message handler cannot tell by itself.
constexpr std::string_view kBridgeHead = R"js((function () {
  'use strict';
  var KEY = )js";

constexpr std::string_view kBridgeTail = R"js(;
  var SCHEME_BASE = 'quirewell-ipc://localhost/';
  var HEX = '0123456789ABCDEF';

  function answer(id, ok, value) {
    var text = JSON.stringify(ok ? { id: id, ok: true, json: value } : { id: id, ok: false, error: value });
    window.dispatchEvent(new CustomEvent('quirewell-bridge-answer', { detail: text }));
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

  // Percent-encodes the UTF-8 of `text`, a lone surrogate as the three bytes
  // it would have, so the host sees the text as sent and refuses it as
  // unreadable, as it does on the message channel.
  function percentEncode(text) {
    var out = '';
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length) {
        var low = text.charCodeAt(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i++;
        }
      }
      var bytes = c < 0x80 ? [c]
        : c < 0x800 ? [0xC0 | (c >> 6), 0x80 | (c & 63)]
        : c < 0x10000 ? [0xE0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63)]
        : [0xF0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63)];
      for (var k = 0; k < bytes.length; k++) {
        var b = bytes[k];
        var unreserved = b < 0x80 && /[A-Za-z0-9\-_.~]/.test(String.fromCharCode(b));
        out += unreserved ? String.fromCharCode(b) : '%' + HEX[b >> 4] + HEX[b & 15];
      }
    }
    return out;
  }

  function viaMessage(call) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.quirewellIpc;
    if (!handler) return answer(call.id, false, 'message bridge unavailable');
    var message = { cmd: call.cmd, key: KEY, payload: call.payload, origin: window.origin };
    handler.postMessage(message).then(function (json) {
      // A message the shell drops gets no answer; its reply comes back
      // undefined, and the call stays pending.
      if (typeof json === 'string') answer(call.id, true, json);
    }, function (reason) { answer(call.id, false, errorText(reason)); });
  }

  function viaScheme(call) {
    fetch(SCHEME_BASE + percentEncode(String(call.cmd)), {
      method: 'POST',
      headers: { 'Quirewell-Invoke-Key': KEY, 'Content-Type': 'application/json' },
      body: String(call.payload)
    }).then(function (response) {
      return response.text().then(function (text) {
        if (response.ok) answer(call.id, true, text);
        else answer(call.id, false, errorText(text));
      });
    }).catch(function (reason) { answer(call.id, false, errorText(reason)); });
  }

  window.addEventListener('quirewell-bridge-call', function (event) {
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    if (call.via === 'message') viaMessage(call);
    else if (call.via === 'scheme') viaScheme(call);
  }, true);
})();
)js";

}  // namespace

std::string pageScript() { return std::string(kPageScript); }

std::string bridgeScript(std::string_view invokeKey) {
  std::string script(kBridgeHead);
  script.append(jsonQuote(invokeKey));
  script.append(kBridgeTail);
  return script;
}

}  // namespace qw::bridge
