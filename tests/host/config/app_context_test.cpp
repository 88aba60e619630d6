// The application context as buildAppContext returns it: configuration,
// window settings, package information, icon, the asset provider and the
// permission authority; and the end of a build that runs out of memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/assets/asset_provider.h"
#include "host/config/app_context.h"
#include "host/config/semver.h"

namespace {

// Built once, on the first call, into a function-local static that the read-only tests share;
// tests that need a fresh or destroyable context build their own.
const qw::AppContext& context() {
  static const qw::AppContext ctx = qw::buildAppContext(qw::assets::embeddedAssetTable());
  return ctx;
}

// The expected values are those of the program's embedded configuration; the window title must be
// the same text as the product name.
TEST(Configuration, HoldsTheProgramsTextsAndSettings) {
  const qw::Config& c = context().config;
  EXPECT_EQ(c.productName, "Quirewell");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_FALSE(c.mainBinaryName.has_value());
  EXPECT_FALSE(c.schema.has_value());
  ASSERT_EQ(c.app.windows.size(), 1u);
  EXPECT_EQ(c.app.windows[0].title, *c.productName);
  EXPECT_FALSE(c.app.security.contentSecurityPolicy.has_value());
  EXPECT_FALSE(c.app.security.hardenPrototypes);
  EXPECT_TRUE(c.plugins.empty());
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(c.build.frontendDir));
  EXPECT_EQ(std::get<std::filesystem::path>(c.build.frontendDir), "../src");
  ASSERT_TRUE(c.build.devServerUrl.has_value());
  EXPECT_EQ(c.build.devServerUrl->scheme, "http");
  EXPECT_EQ(c.build.devServerUrl->host, "localhost");
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.png"}));
}

// The identifier needs at least two dots, only letters, digits, dots and hyphens, and no dot at
// either end: "a.b.c" passes, while "a.b" and ".a.b.c" fail.
TEST(Configuration, IdentifierIsAReverseDomainNameUsableAsAFolderName) {
  const std::string& id = context().config.identifier;
  EXPECT_GE(std::count(id.begin(), id.end(), '.'), 2);
  // The cast to unsigned char keeps bytes above 127 from reaching std::isalnum as negative values,
  // which is undefined.
  for (char ch : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-') << id;
  EXPECT_NE(id.front(), '.');
  EXPECT_NE(id.back(), '.');
}

// Every key of the window record with the value the program needs: the eight
// it sets, then the shell's defaults.
const std::pair<const char*, const char*> kWindowKeys[] = {
    {"label", "main"}, {"url", "app:index.html"}, {"title", "Quirewell"}, {"width", "1100"}, {"height", "800"},
    {"minWidth", "760"}, {"minHeight", "560"}, {"dragDropEnabled", "false"},
    // flags on
    {"create", "true"}, {"resizable", "true"}, {"maximizable", "true"}, {"minimizable", "true"},
    {"closable", "true"}, {"focus", "true"}, {"focusable", "true"}, {"visible", "true"}, {"decorations", "true"},
    {"shadow", "true"}, {"allowLinkPreview", "true"}, {"generalAutofillEnabled", "true"},
    // flags off
    {"center", "false"}, {"fullscreen", "false"}, {"transparent", "false"}, {"maximized", "false"},
    {"alwaysOnBottom", "false"}, {"alwaysOnTop", "false"}, {"visibleOnAllWorkspaces", "false"},
    {"contentProtected", "false"}, {"skipTaskbar", "false"}, {"hiddenTitle", "false"},
    {"acceptFirstMouse", "false"}, {"incognito", "false"}, {"zoomHotkeysEnabled", "false"},
    {"browserExtensionsEnabled", "false"}, {"useHttpsScheme", "false"}, {"javascriptDisabled", "false"},
    {"disableInputAccessoryView", "false"},
    // choices at their defaults
    {"titleBarStyle", "visible"}, {"scrollBarStyle", "default"},
    // optional numbers and texts, absent
    {"x", "absent"}, {"y", "absent"}, {"maxWidth", "absent"}, {"maxHeight", "absent"}, {"userAgent", "absent"},
    {"windowClassname", "absent"}, {"tabbingIdentifier", "absent"}, {"additionalBrowserArgs", "absent"},
    {"parent", "absent"}, {"activityName", "absent"}, {"createdByActivityName", "absent"},
    {"requestedBySceneIdentifier", "absent"},
    // other options, absent
    {"proxyUrl", "absent"}, {"dataDirectory", "absent"}, {"dataStoreIdentifier", "absent"},
    {"trafficLightPosition", "absent"}, {"preventOverflow", "absent"}, {"windowEffects", "absent"},
    {"theme", "absent"}, {"backgroundColor", "absent"}, {"backgroundThrottling", "absent"}, {"devtools", "absent"},
};

TEST(WindowSettings, EveryKeyHoldsTheProgramsValueOrTheShellsDefault) {
  auto described = qw::describeWindowConfig(context().config.app.windows[0]);
  // Both lists must have 61 entries and the described keys must be distinct, so a key added to or
  // dropped from describeWindowConfig shows up as a count mismatch or a missing key.
  ASSERT_EQ(std::size(kWindowKeys), 61u);
  ASSERT_EQ(described.size(), 61u);
  std::set<std::string_view> seen;
  for (const auto& [key, value] : described) EXPECT_TRUE(seen.insert(key).second) << "duplicate key " << key;
  for (const auto& [name, expected] : kWindowKeys) {
    std::string_view key = name;
    auto it = std::find_if(described.begin(), described.end(), [&](const auto& kv) { return kv.first == key; });
    ASSERT_NE(it, described.end()) << "missing key " << key;
    EXPECT_EQ(it->second, expected) << key;
  }
}

TEST(PackageInfo, HoldsItsTextsAndTheParsedVersion) {
  const qw::PackageInfo& p = context().packageInfo;
  EXPECT_EQ(p.name, "Quirewell");
  EXPECT_EQ(p.version, (qw::SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(p.authors, "Quirewell");
  EXPECT_EQ(p.description, "Offline PDF merge desktop app");
  EXPECT_EQ(p.internalName, "quirewell");
}

// True when all of [text.data(), text.data() + text.size()) lies in one
// writable mapping of this process: the heap, a stack or an object's own
// bytes, and not the program's constant data.
bool inWritableMemory(std::string_view text) {
  const auto first = reinterpret_cast<std::uintptr_t>(text.data());
  const auto last = first + text.size();
  // Each line of the Linux maps file begins "start-end perms", with hexadecimal addresses and an
  // exclusive end.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    // SCNxPTR reads hex into uintptr_t and %4s takes the permission letters, such as "rw-p", whose
    // second letter is 'w' when writable; lines that don't parse are skipped.
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
    // The whole range must lie inside one mapping: for a mapping 1000-2000 and text at 0x1ff0 of
    // length 0x10, last is 0x2000 and still fits; a range crossing into the next mapping matches
    // none.
    if (start <= first && last <= end) return perms[1] == 'w';
  }
  // Also reached when the maps file cannot be read, so the check then fails rather than passes.
  return false;
}

// Half-open ranges meet when each starts before the other ends; std::less<> gives a total order
// for pointers into different objects, where the built-in < is unspecified.
bool overlap(std::string_view a, std::string_view b) {
  return std::less<>{}(a.data(), b.data() + b.size()) && std::less<>{}(b.data(), a.data() + a.size());
}

// Owned copies: none refers to the constant it was made from or to another.
TEST(PackageInfo, ProductNameCopiesAreEqualTextsInSeparateStorage) {
  // A fresh context on the heap, so short texts stored inside their own string objects also lie in
  // writable heap memory.
  const auto c = std::make_unique<qw::AppContext>(qw::buildAppContext(qw::assets::embeddedAssetTable()));
  const std::pair<const char*, std::string_view> copies[] = {
      {"packageInfo.name", c->packageInfo.name},
      {"config.productName", *c->config.productName},
      {"window title", c->config.app.windows[0].title},
  };
  for (std::size_t i = 0; i < std::size(copies); ++i) {
    const auto& [what, text] = copies[i];
    EXPECT_EQ(text, "Quirewell") << what;
    EXPECT_TRUE(inWritableMemory(text)) << what << " lies in constant data";
    for (std::size_t j = i + 1; j < std::size(copies); ++j) {
      EXPECT_FALSE(overlap(text, copies[j].second)) << what << " shares storage with " << copies[j].first;
    }
  }
}

// An independent reading of the .ico's first image: PNG chunks, zlib inflate
// and the five scanline filters, without libpng.
std::vector<std::uint8_t> decodeFirstIcoImage(const std::string& path, std::uint32_t& w, std::uint32_t& h) {
  // The whole file is read into memory; le32 and be32 use at(), so a short file throws instead of
  // reading past the end.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> ico((std::istreambuf_iterator<char>(in)), {});
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(ico.at(at)) | ico.at(at + 1) << 8 | ico.at(at + 2) << 16 | std::uint32_t(ico.at(at + 3)) << 24;
  };
  // The ICO header is 6 bytes and the first directory entry follows it; that entry holds the
  // image's byte size at offset 8 and its file offset at offset 12.
  std::size_t pos = le32(6 + 12);
  const std::size_t end = pos + le32(6 + 8);
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(ico.at(at)) << 24 | ico.at(at + 1) << 16 | ico.at(at + 2) << 8 | ico.at(at + 3);
  };
  // Only the first four of the eight signature bytes are compared; the next line skips all eight.
  EXPECT_EQ(be32(pos), 0x89504e47u) << "first image is not a PNG";
  pos += 8;
  std::vector<std::uint8_t> idat;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of 12
  // + len; the CRC is not checked.
  while (pos < end) {
    std::uint32_t len = be32(pos);
    std::string type(ico.begin() + pos + 4, ico.begin() + pos + 8);
    const std::uint8_t* data = ico.data() + pos + 8;
    if (type == "IHDR") {
      w = be32(pos + 8);
      h = be32(pos + 12);
      // IHDR data starts with width and height, then bit depth and colour type; 8 and 6 mean 8-bit
      // RGBA, which the stride below assumes.
      EXPECT_EQ(data[8], 8) << "bit depth";
      EXPECT_EQ(data[9], 6) << "colour type RGBA";
    } else if (type == "IDAT") {
      // The zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      idat.insert(idat.end(), data, data + len);
    }
    pos += 12 + len;
  }
  // Each scanline is prefixed with one filter byte: a 16-pixel-wide image has a stride of 64 and
  // 65 × 16 = 1040 inflated bytes.
  const std::size_t stride = w * 4;
  std::vector<std::uint8_t> raw((stride + 1) * h);
  uLongf rawLen = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
  std::vector<std::uint8_t> out(stride * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* line = &raw[y * (stride + 1) + 1];
    for (std::size_t x = 0; x < stride; ++x) {
      // a, b and c are the same channel's left, upper and upper-left neighbours, already
      // reconstructed in out, and zero outside the image.
      int a = x >= 4 ? out[y * stride + x - 4] : 0;
      int b = y > 0 ? out[(y - 1) * stride + x] : 0;
      int c = (x >= 4 && y > 0) ? out[(y - 1) * stride + x - 4] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Filters 0 to 4 are none, sub, up, average and Paeth; Paeth picks the neighbour nearest a +
      // b − c: with a=10, b=20, c=15, p is 15 and c wins at distance 0.
      int pred = filter == 0 ? 0
                 : filter == 1 ? a
                 : filter == 2 ? b
                 : filter == 3 ? (a + b) / 2
                               : (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
      out[y * stride + x] = static_cast<std::uint8_t>(line[x] + pred);
    }
  }
  return out;
}

TEST(DefaultWindowIcon, IsTheIconFiles16PixelImageDecodedToStraightRgba) {
  const auto& icon = context().defaultWindowIcon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 16u);
  EXPECT_EQ(icon->height, 16u);
  ASSERT_EQ(icon->rgba.size(), 1024u);
  std::uint32_t w = 0, h = 0;
  auto expected = decodeFirstIcoImage(QW_SOURCE_DIR "/host/icons/icon.ico", w, h);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 16u);
  // Byte-for-byte equal to the independent decode, so no premultiplication or channel reordering
  // was applied.
  EXPECT_TRUE(std::equal(icon->rgba.begin(), icon->rgba.end(), expected.begin(), expected.end()));
  // Some pixels are see-through and some opaque: the alpha survived decoding.
  int clear = 0, opaque = 0;
  // Alpha is every fourth byte from index 3, giving 256 samples; more than 100 of them must be
  // fully opaque.
  for (std::size_t i = 3; i < 1024; i += 4) clear += icon->rgba[i] == 0, opaque += icon->rgba[i] == 255;
  EXPECT_GT(clear, 0);
  EXPECT_GT(opaque, 100);
}

TEST(DefaultWindowIcon, RefersToConstantDataInsteadOfCopyingIt) {
  qw::AppContext another = qw::buildAppContext(qw::assets::embeddedAssetTable());
  // Equal data pointers across two builds and qw::defaultWindowIcon() mean all of them view one
  // buffer.
  EXPECT_EQ(another.defaultWindowIcon->rgba.data(), context().defaultWindowIcon->rgba.data());
  EXPECT_EQ(another.defaultWindowIcon->rgba.data(), qw::defaultWindowIcon().rgba.data());
}

TEST(AssetProvider, AnswersAsTheTableItWasGivenAndLeavesItIntactWhenReleased) {
  const auto table = qw::assets::embeddedAssetTable();
  qw::assets::EmbeddedAssets direct(table);
  std::vector<std::string> keys;
  direct.iterate([&](std::string_view key, std::span<const std::uint8_t>) { keys.emplace_back(key); });
  ASSERT_EQ(keys.size(), 6u);
  {
    qw::AppContext scoped = qw::buildAppContext(table);
    for (const auto& key : keys) EXPECT_EQ(scoped.assets->get(key), direct.get(key)) << key;
    // An upper-case variant of a path finds nothing.
    EXPECT_FALSE(scoped.assets->get("/APP.JS").has_value());
  }
  // Checked after scoped is destroyed: releasing the context's provider leaves the table usable.
  for (const auto& key : keys) EXPECT_TRUE(direct.get(key).has_value()) << key;
}

TEST(Context, PermissionAuthorityHoldsTheWholeCatalogueAndGrantsNothing) {
  const qw::PermissionAuthority& authority = context().permissionAuthority;
  EXPECT_EQ(authority.catalogue().manifests().size(), 10u);
  EXPECT_FALSE(authority.hasAppGrants());
  EXPECT_TRUE(authority.allowedCommands().empty());
  EXPECT_TRUE(authority.deniedCommands().empty());
  const qw::CommandOrigin origins[] = {{qw::CommandOrigin::Kind::Local, ""},
                                       {qw::CommandOrigin::Kind::Remote, "https://example.org"}};
  // Both the prefixed and the bare form of a command, plus an unknown one, are refused from either
  // origin.
  for (const auto& origin : origins)
    for (const char* command : {"plugin:webview|get_all_webviews", "plugin:window|close", "get_all_webviews", "x"})
      EXPECT_FALSE(authority.lookup(command, "main", "main", origin).has_value()) << command;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Memory exhausted for real while the context is being built: the process
// ends with the memory line and no context is ever returned.
TEST(AllocationFailureDeath, ExhaustedMemoryDuringContextConstructionEndsTheProcess) {
  if (kSanitized) GTEST_SKIP() << "address-space limits break the sanitizer's shadow memory";
  // The threadsafe style runs the death test in a freshly started copy of the test program instead
  // of a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child caps its address space at its current size plus 64 MiB, with 4096-byte pages from
  // statm (50 000 pages give 204 800 000 + 67 108 864 bytes), fills what is left, and must then
  // abort with the message; reaching exit(0) fails the test.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) != 1) std::abort();
        std::fclose(statm);
        limit.rlim_cur = pages * 4096 + (64u << 20);
        setrlimit(RLIMIT_AS, &limit);
        // Use up everything the limit leaves, large blocks first, then small.
        for (std::size_t block = 1u << 20; block >= 16; block /= 2) {
          // volatile keeps each result stored so the allocations are not optimised away; none is
          // freed.
          void* volatile sink = nullptr;
          // Allocates at one size until malloc fails, then halves: 17 sizes from 1 MiB down to 16
          // bytes.
          do sink = std::malloc(block);
          while (sink != nullptr);
        }
        qw::AppContext context = qw::buildAppContext(qw::assets::embeddedAssetTable());
        std::printf("context built: %s\n", context.config.identifier.c_str());
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "^memory allocation of [0-9]+ bytes failed\n");
}

}  // namespace
