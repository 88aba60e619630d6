// The request road from request address to response, over the generated table
// and over small in-memory providers.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/assets/request_road.h"
#include "tests/host/assets/test_support.h"

namespace qw::assets {
namespace {

using testing::Bytes;
using testing::bytesOf;

// Used both as the prefix stripped from request addresses and as the value expected in
// Access-Control-Allow-Origin.
constexpr std::string_view kOrigin = "quirewell://localhost";

// onOrigin("") gives the bare origin, which the road treats as the start request.
std::string onOrigin(std::string_view path) { return std::string(kOrigin) + std::string(path); }

// Every answer from the road, a 200 or a 500, carries exactly these two headers with the CORS
// header first. header() matches names in any case and returns empty for an absent name, which the
// Content-Security-Policy check relies on.
void expectHeadersOfTheRoad(const Response& r, std::string_view type) {
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(r.header("access-control-allow-origin"), kOrigin);  // names match in any case
  EXPECT_EQ(r.header("Content-Type"), type);
  EXPECT_EQ(r.header("Content-Security-Policy"), "");
  EXPECT_EQ(r.headers.size(), 2u);  // nothing else is added
  // Asserted before front() so an empty header list fails the test instead of reading past the
  // end.
  ASSERT_FALSE(r.headers.empty());
  EXPECT_EQ(r.headers.front().first, "Access-Control-Allow-Origin");
}

// Every case answers 200: a name that misses the table falls back to /index.html instead of
// erroring. Bodies are compared with the files on disk, so the test fails if the embedded table
// holds older files than the source tree. The favicon and upper-case cases get text/html even
// though the name asked for differs, because the bytes served are the page's.
TEST(RequestRoad, RequestsAgainstTheEmbeddedTable) {
  const EmbeddedAssets assets(embeddedAssetTable());
  const struct {
    const char* why;
    std::string address;
    std::string_view servedKey;
    std::string_view type;
  } cases[] = {
      {"the start request", onOrigin("/"), "/index.html", "text/html"},
      {"the bare origin", onOrigin(""), "/index.html", "text/html"},
      {"the page by name", onOrigin("/index.html"), "/index.html", "text/html"},
      {"the page without its extension", onOrigin("/index"), "/index.html", "text/html"},
      {"the style sheet", onOrigin("/style.css"), "/style.css", "text/css"},
      {"query and fragment are ignored", onOrigin("/app.js?v=2#top"), "/app.js", "text/javascript"},
      {"one trailing slash is removed", onOrigin("/vendor/pdf.min.js/"), "/vendor/pdf.min.js", "text/javascript"},
      {"an encoded backslash separates", onOrigin("/vendor%5Cpdf.min.js"), "/vendor/pdf.min.js", "text/javascript"},
      {"a raw backslash separates", onOrigin("/vendor\\pdf-lib.min.js"), "/vendor/pdf-lib.min.js", "text/javascript"},
      {"the worker script", onOrigin("/vendor/pdf.worker.min.js"), "/vendor/pdf.worker.min.js", "text/javascript"},
      {"a dot component is dropped", onOrigin("/./app.js"), "/app.js", "text/javascript"},
      {"an empty component is dropped", onOrigin("//app.js"), "/app.js", "text/javascript"},
      {"escaped letters decode", onOrigin("/%61pp.js"), "/app.js", "text/javascript"},
      {"a folder falls back to the page", onOrigin("/vendor/"), "/index.html", "text/html"},
      {"a missing file falls back, typed by the page's bytes", onOrigin("/favicon.ico"), "/index.html", "text/html"},
      {"letter case matters", onOrigin("/APP.JS"), "/index.html", "text/html"},
      {"dot-dot is not resolved", onOrigin("/../app.js"), "/index.html", "text/html"},
      {"encoded dot-dot is not resolved", onOrigin("/%2E%2E/app.js"), "/index.html", "text/html"},
      {"a drive prefix misses", onOrigin("/C:/app.js"), "/index.html", "text/html"},
      {"a drive-relative name misses", onOrigin("/c:app.js"), "/index.html", "text/html"},
      {"a share prefix misses", onOrigin("///server/share/app.js"), "/index.html", "text/html"},
      {"a device prefix misses", onOrigin("///./app.js"), "/index.html", "text/html"},
      {"an encoded device prefix misses", onOrigin("/%5C%5C.%5Capp.js"), "/index.html", "text/html"},
      {"an encoded verbatim prefix misses", onOrigin("/%5C%5C%3F%5Capp.js"), "/index.html", "text/html"},
      {"an invalid escape stays and misses", onOrigin("/%zz"), "/index.html", "text/html"},
      {"a cut-off escape stays and misses", onOrigin("/app.js%4"), "/index.html", "text/html"},
      {"invalid UTF-8 misses", onOrigin("/%FF"), "/index.html", "text/html"},
      {"a NUL byte misses", onOrigin("/app.js%00"), "/index.html", "text/html"},
      {"another origin gets the page", "http://elsewhere.example/app.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Response r = requestRoad(assets, kOrigin, c.address);
    EXPECT_EQ(r.status, 200);
    expectHeadersOfTheRoad(r, c.type);
    EXPECT_EQ(r.body, testing::frontendFile(c.servedKey));
  }
}

// The provider records each key it is asked for, which fixes the order: the key, key plus ".html",
// name plus "/index.html", then "/index.html". The road stops at the first hit. For "//" the name
// is empty, so the third try is already "/index.html"; it hits and ends the road after three asks.
TEST(RequestRoad, TriesTheNameThenThreeFallbacksInOrder) {
  const struct {
    const char* why;
    std::string path;
    std::vector<std::string> asked;
  } cases[] = {
      {"a plain name", "/a", {"/a", "/a.html", "/a/index.html", "/index.html"}},
      {"a nested name", "/d/e.js", {"/d/e.js", "/d/e.js.html", "/d/e.js/index.html", "/index.html"}},
      {"the empty name", "//", {"/", "/.html", "/index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh provider for each case, so askedFor holds only this request's keys.
    const testing::FakeProvider provider({{"/index.html", bytesOf("<!DOCTYPE html>")}});
    requestRoad(provider, kOrigin, onOrigin(c.path));
    EXPECT_EQ(provider.askedFor(), c.asked);
  }
}

// Each file is reachable by just one step of the road, and "/z.css" misses all three name-based
// tries and gets the start page. Its bytes begin with a doctype, so it is typed text/html and not
// by the .css name.
TEST(RequestRoad, TheFirstNameThatHitsWins) {
  const std::map<std::string, Bytes> files = {
      {"/a", bytesOf("plain a")},
      {"/b.html", bytesOf("b page")},
      {"/c/index.html", bytesOf("c folder")},
      {"/index.html", bytesOf("<!DOCTYPE html>start")},
  };
  const struct {
    const char* why;
    std::string path;
    std::string body;
    std::string_view type;
  } cases[] = {
      {"the name itself, typed by its (lack of) extension", "/a", "plain a", "text/html"},
      {"name.html, typed by the name asked for", "/b", "b page", "text/html"},
      {"name/index.html", "/c", "c folder", "text/html"},
      {"the start page last", "/z.css", "<!DOCTYPE html>start", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const testing::FakeProvider provider(files);
    const Response r = requestRoad(provider, kOrigin, onOrigin(c.path));
    EXPECT_EQ(r.status, 200);
    expectHeadersOfTheRoad(r, c.type);
    EXPECT_EQ(r.body, bytesOf(c.body));
  }
}

TEST(RequestRoad, TypeComesFromTheNameAskedForNotTheKeyThatHit) {
  // "/x.css" misses, "/x.css.html" hits: typed as CSS by the name, since the
  // bytes carry no signature.
  const testing::FakeProvider provider({{"/x.css.html", bytesOf("body{}")}});
  const Response r = requestRoad(provider, kOrigin, onOrigin("/x.css"));
  EXPECT_EQ(r.status, 200);
  expectHeadersOfTheRoad(r, "text/css");
}

// With no /index.html, the start-page fallback misses as well, giving a 500 in text/plain. The
// body names the decoded asset name, not the key: "/" reports index.html and "/a%20b" reports "a
// b".
TEST(RequestRoad, WithoutAnyPageTheAnswerIs500) {
  const struct {
    const char* why;
    std::string path;
    std::string body;
  } cases[] = {
      {"a missing script", "/missing.js", "asset not found: missing.js"},
      {"the start request", "/", "asset not found: index.html"},
      {"the decoded name is reported", "/a%20b", "asset not found: a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const testing::FakeProvider provider({{"/other.js", bytesOf("x")}});
    const Response r = requestRoad(provider, kOrigin, onOrigin(c.path));
    EXPECT_EQ(r.status, 500);
    expectHeadersOfTheRoad(r, "text/plain");
    EXPECT_EQ(r.body, bytesOf(c.body));
  }
}

// Any body served under a .html key, the fallbacks included, has ill-formed UTF-8 replaced with
// the three bytes EF BF BD. In bad, E9 followed by a space and the lone FF each become one
// replacement. /data.bin goes out unchanged.
TEST(RequestRoad, PagesAreMadeValidUtf8OtherAssetsAreNot) {
  const std::string bad = "<p>caf\xE9 \xFF</p>";
  const std::string fixed = "<p>caf\xEF\xBF\xBD \xEF\xBF\xBD</p>";
  const std::map<std::string, Bytes> files = {
      {"/index.html", bytesOf("<!DOCTYPE html>\xC0")},
      {"/page.html", bytesOf(bad)},
      {"/dir/index.html", bytesOf(bad)},
      {"/data.bin", bytesOf(bad)},
      {"/ok.html", bytesOf("<p>\xE5\x90\x88\xE5\xB9\xB6</p>")},
  };
  const struct {
    const char* why;
    std::string path;
    std::string body;
  } cases[] = {
      {"a page by its key", "/page.html", fixed},
      {"a page through the .html fallback", "/page", fixed},
      {"a page through the index.html fallback", "/dir", fixed},
      {"the start page fallback", "/nothing", "<!DOCTYPE html>\xEF\xBF\xBD"},
      {"a valid page is unchanged", "/ok.html", "<p>\xE5\x90\x88\xE5\xB9\xB6</p>"},
      {"other assets go out byte for byte", "/data.bin", bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const testing::FakeProvider provider(files);
    const Response r = requestRoad(provider, kOrigin, onOrigin(c.path));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bytesOf(c.body));
  }
}

// The road answers with whatever origin it is given, both when stripping the address and in the
// CORS header, and still finds the asset.
TEST(RequestRoad, TheOriginGivenIsTheOneAnswered) {
  const EmbeddedAssets assets(embeddedAssetTable());
  const Response r = requestRoad(assets, "http://127.0.0.1:8123", "http://127.0.0.1:8123/app.js");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "http://127.0.0.1:8123");
  EXPECT_EQ(r.body, testing::frontendFile("/app.js"));
}

// Four threads make eight requests each over one shared EmbeddedAssets, starting on different
// paths so that different assets are served at the same time. After each check a thread flips the
// first byte of its body. If bodies shared storage, another thread's later comparison would see
// the flipped byte and record false.
TEST(RequestRoad, ThreadsAnswerAtOnceWithoutSharingBuffers) {
  const EmbeddedAssets assets(embeddedAssetTable());
  const std::vector<std::string> paths = {"/", "/app.js", "/style.css", "/vendor/pdf.worker.min.js"};
  const std::vector<std::string> keys = {"/index.html", "/app.js", "/style.css", "/vendor/pdf.worker.min.js"};
  // One result vector per thread, written only by that thread, so pushes need no lock.
  std::vector<std::vector<bool>> same(4);
  {
    // A jthread joins when it is destroyed, so leaving this block waits for all four threads
    // before same is read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t round = 0; round < 8; ++round) {
          // (t + round) % 4 rotates the paths: thread 1 in round 2 asks for path 3,
          // /vendor/pdf.worker.min.js.
          const std::size_t which = (t + round) % paths.size();
          Response r = requestRoad(assets, kOrigin, onOrigin(paths[which]));
          same[t].push_back(r.body == testing::frontendFile(keys[which]));
          if (!r.body.empty()) r.body[0] ^= 0xff;  // a buffer of its own, not the next caller's
        }
      });
    }
  }
  for (const auto& results : same) EXPECT_EQ(results, std::vector<bool>(8, true));
}

}  // namespace
}  // namespace qw::assets
