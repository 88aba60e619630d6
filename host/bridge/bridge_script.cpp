#include <string>
#include <string_view>

#include "host/bridge/judge.h"

namespace qw::bridge {
namespace {

// Runs at document start in every page. The key stays inside the closure;
// the page sees only the two functions.
constexpr std::string_view kScriptHead = R"js((function () {
  'use strict';
  if (window.__quirewell) return;
  var KEY = )js";

constexpr std::string_view kScriptTail = R"js(;
  var SCHEME_BASE = 'quirewell-ipc://localhost/';

  function payloadOf(args) {
    var text = JSON.stringify(args === undefined ? {} : args);
    return text === undefined ? '{}' : text;
  }

  // The host rejects with the error text as a JSON string; hand the page the
  // plain text.
  function errorText(reason) {
    var raw = reason && typeof reason === 'object' && 'message' in reason ? reason.message : reason;
    try {
      var value = JSON.parse(raw);
      return typeof value === 'string' ? value : raw;
    } catch (e) {
      return String(raw);
    }
  }

  function invoke(cmd, args) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers.quirewellIpc;
    if (!handler) return Promise.reject('message bridge unavailable');
    var message = { cmd: String(cmd), key: KEY, payload: payloadOf(args) };
    return Promise.resolve(handler.postMessage(message)).then(
      function (json) { return JSON.parse(json); },
      function (reason) { throw errorText(reason); });
  }

  function invokeViaScheme(cmd, args) {
    return fetch(SCHEME_BASE + encodeURIComponent(String(cmd)), {
      method: 'POST',
      headers: { 'Quirewell-Invoke-Key': KEY, 'Content-Type': 'application/json' },
      body: payloadOf(args)
    }).then(function (response) {
      return response.text().then(function (text) {
        if (response.ok) return JSON.parse(text);
        throw errorText(text);
      });
    });
  }

  Object.defineProperty(window, '__quirewell', {
    value: Object.freeze({ invoke: invoke, invokeViaScheme: invokeViaScheme }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)js";

}  // namespace

std::string bridgeScript(std::string_view invokeKey) {
  std::string script(kScriptHead);
  script.append(jsonQuote(invokeKey));
  script.append(kScriptTail);
  return script;
}

}  // namespace qw::bridge
