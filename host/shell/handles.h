// Owning aliases for the C handles the GTK/WebKit backend acquires: every
// GObject, GError, GBytes, g_malloc'd string, libsoup header set and WebKit
// user script is held by one of these from the line that acquires it. Not
// thread-safe beyond what the handle itself is; moved, never copied.
#pragma once

#include <glib-object.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <memory>
#include <type_traits>

namespace qw::shell {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) Free(p);
  }
};

// A GObject (or subclass) reference we own.
template <typename T>
using GRef = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
GRef<T> adopt(T* p) noexcept {
  return GRef<T>(p);
}

// Adds a reference to an object we were only lent ("transfer none").
template <typename T>
GRef<T> retain(T* p) noexcept {
  return GRef<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GCharPtr = std::unique_ptr<char, FreeWith<g_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GStrvPtr = std::unique_ptr<char*, FreeWith<g_strfreev>>;
// Handed on with release() where a call takes ownership ("transfer full").
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, FreeWith<soup_message_headers_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;

// For out-parameters: `GError* raw = nullptr; f(&raw); GErrorPtr e(raw);`
// reads badly, so callers write `ErrorSlot e; f(e.out());`.
class ErrorSlot {
 public:
  GError** out() noexcept { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  explicit operator bool() const noexcept { return raw_ != nullptr; }
  const char* message() const noexcept { return raw_ ? raw_->message : ""; }
  const GError* get() const noexcept { return raw_; }

 private:
  GError* raw_ = nullptr;
};

}  // namespace qw::shell
