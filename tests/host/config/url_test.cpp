// The absolute-URL parser: syntax errors are values, and memory the parser
// cannot have ends the process with the memory report.
#include <uriparser/Uri.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/config/url.h"

namespace {

// A uriparser memory manager over the C library that counts the requests,
// keeps their sizes and the blocks still held, and can refuse one request.
class CountingMemory {
 public:
  explicit CountingMemory(int refuse = -1) : refuse_(refuse) {}
  UriMemoryManager& manager() { return manager_; }
  const std::vector<std::size_t>& requests() const { return requests_; }
  std::size_t held() const { return held_.size(); }

 private:
  static CountingMemory& self(UriMemoryManager* m) { return *static_cast<CountingMemory*>(m->userData); }

  // Counts a request of `bytes`; false when this one is to be refused.
  bool grant(std::size_t bytes) {
    requests_.push_back(bytes);
    return static_cast<int>(requests_.size()) - 1 != refuse_;
  }
  void* took(void* block) {
    if (block != nullptr) held_.insert(block);
    return block;
  }
  // The old block leaves the books before it may be freed, and comes back if
  // it stays.
  template <typename Resize>
  void* resized(void* block, Resize resize) {
    held_.erase(block);
    void* moved = resize();
    took(moved != nullptr ? moved : block);
    return moved;
  }

  static void* doMalloc(UriMemoryManager* m, std::size_t size) {
    return self(m).grant(size) ? self(m).took(std::malloc(size)) : nullptr;
  }
  static void* doCalloc(UriMemoryManager* m, std::size_t count, std::size_t size) {
    return self(m).grant(count * size) ? self(m).took(std::calloc(count, size)) : nullptr;
  }
  static void* doRealloc(UriMemoryManager* m, void* block, std::size_t size) {
    if (!self(m).grant(size)) return nullptr;
    return self(m).resized(block, [&] { return std::realloc(block, size); });
  }
  static void* doReallocarray(UriMemoryManager* m, void* block, std::size_t count, std::size_t size) {
    if (!self(m).grant(count * size)) return nullptr;
    return self(m).resized(block, [&] { return ::reallocarray(block, count, size); });
  }
  static void doFree(UriMemoryManager* m, void* block) {
    self(m).held_.erase(block);
    std::free(block);
  }

  int refuse_;
  std::vector<std::size_t> requests_;
  std::set<void*> held_;
  UriMemoryManager manager_{doMalloc, doCalloc, doRealloc, doReallocarray, doFree, this};
};

// Needs normalising (scheme, host, dot segments), so both parsing and
// normalisation allocate.
constexpr const char* kAddress = "HTTP://LocalHost:1430/a/../b";

TEST(Url, AbsoluteAddressesParseAndRelativeOnesFail) {
  auto url = qw::parseAbsoluteUrl("HTTP://localhost:1430/a/../b");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value().scheme, "http");
  EXPECT_EQ(url.value().port, "1430");
  EXPECT_EQ(url.value().text, "http://localhost:1430/b");
  for (const char* bad : {"not a url", "/relative/path", "", "http://[::1"})
    EXPECT_FALSE(qw::parseAbsoluteUrl(bad).ok()) << bad;
}

TEST(Url, TheParserTakesItsMemoryFromTheManagerGivenAndGivesItAllBack) {
  CountingMemory memory;
  auto url = qw::parseAbsoluteUrl(kAddress, memory.manager());
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value().text, "http://localhost:1430/b");
  EXPECT_GE(memory.requests().size(), 2u);
  EXPECT_EQ(memory.held(), 0u);

  CountingMemory forBadSyntax;
  auto bad = qw::parseAbsoluteUrl("http://localhost/a b", forBadSyntax.manager());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid URL 'http://localhost/a b' at offset 18");
  EXPECT_EQ(forBadSyntax.held(), 0u);
}

// Each request the parser makes, refused in turn: every one ends the process
// with the report naming that request's size, never with a parse error.
TEST(UrlDeath, EveryRefusedRequestEndsTheProcessWithTheMemoryReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CountingMemory dryRun;
  ASSERT_TRUE(qw::parseAbsoluteUrl(kAddress, dryRun.manager()).ok());
  const std::vector<std::size_t> requests = dryRun.requests();
  for (std::size_t refused = 0; refused < requests.size(); ++refused) {
    EXPECT_EXIT(
        {
          CountingMemory memory(static_cast<int>(refused));
          auto url = qw::parseAbsoluteUrl(kAddress, memory.manager());
          std::fprintf(stderr, "parsed: %s\n", url.ok() ? url.value().text.c_str() : url.error().c_str());
          std::exit(0);
        },
        testing::KilledBySignal(SIGABRT),
        "^memory allocation of " + std::to_string(requests[refused]) + " bytes failed\n")
        << "request " << refused;
  }
}

}  // namespace
