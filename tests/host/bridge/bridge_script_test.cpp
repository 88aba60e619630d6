// The injected scripts' texts: the key embedded as a string literal, the
// protocol's names where the transports use them. (bridge_script_test.js runs
// them in a JavaScript engine.)
#include <gtest/gtest.h>

#include <string>

#include "host/bridge/bridge_script.h"
#include "host/bridge/json_string.h"
#include "host/bridge/protocol.h"

namespace qw::bridge {
namespace {

TEST(BridgeScript, EmbedsTheKeyAsAStringLiteralAndNamesTheTransports) {
  const std::string key = "7f3a9c2e51d04b8a96e1c0f2a4b6d8e0";
  const std::string script = bridgeScript(key);
  EXPECT_NE(script.find("var KEY = " + jsonQuote(key) + ";"), std::string::npos);
  // Built by appending: GCC 12's -Wrestrict misfires on "." + a temporary
  // string (GCC bugs 105329, 105651).
  EXPECT_NE(script.find(std::string(".").append(kMessageHandlerName).append(";")),
            std::string::npos);
  EXPECT_NE(script.find(std::string(kIpcSchemeBase)), std::string::npos);
  EXPECT_NE(script.find(std::string(kInvokeKeyHeader)), std::string::npos);
  // The page's own world gets the API and neither the key nor its header.
  const std::string page = pageScript();
  EXPECT_NE(page.find("window, '__quirewell'"), std::string::npos);
  EXPECT_EQ(page.find(std::string(kInvokeKeyHeader)), std::string::npos);
  EXPECT_EQ(page.find("KEY"), std::string::npos);
}

TEST(BridgeScript, KeyThatLooksLikeCodeStaysInsideTheLiteral) {
  const std::string key = "\"; window.pwned = 1; \"\n</script>";
  const std::string script = bridgeScript(key);
  EXPECT_NE(script.find("var KEY = " + jsonQuote(key) + ";"), std::string::npos);
  EXPECT_EQ(script.find("var KEY = \"\";"), std::string::npos);
}

}  // namespace
}  // namespace qw::bridge
