// The content-type finder: signatures first (except for ".svg"), then the
// extension, then HTML.
#include <gtest/gtest.h>

#include <string>

#include "host/assets/content_type.h"
#include "tests/host/assets/test_support.h"

namespace qw::assets {
namespace {

using testing::bytesOf;

struct TypeCase {
  const char* why;
  std::string body;
  std::string name;
  std::string_view type;
};

void expectTypes(std::initializer_list<TypeCase> cases) {
  for (const TypeCase& c : cases) {
    EXPECT_EQ(findContentType(bytesOf(c.body), c.name), c.type) << c.why;
  }
}

TEST(ContentType, HtmlSignature) {
  expectTypes({
      {"a doctype beats the extension", "<!DOCTYPE html>\n<html>", "page.js", "text/html"},
      {"the doctype in lower case", "<!doctype html>", "x.css", "text/html"},
      {"leading white space is skipped", " \t\n\f\r<html>", "x.css", "text/html"},
      {"a tag followed by a space", "<HtMl lang=\"zh-CN\">", "x.css", "text/html"},
      {"a comment", "<!-- note -->", "x.css", "text/html"},
      {"short tags", "<p>hello</p>", "x.css", "text/html"},
      {"an anchor", "<a href=x>", "x.css", "text/html"},
      {"bold", "<b>", "x.css", "text/html"},
      {"a break", "<br>", "x.css", "text/html"},
      {"a body", "<body>", "x.css", "text/html"},
      {"a heading", "<h1>", "x.css", "text/html"},
      {"a script tag", "<script>", "x.css", "text/html"},
      {"a tag that only begins like one", "<bx>", "x.css", "text/css"},
      {"a longer tag name", "<htmlx>", "x.css", "text/css"},
      {"a tag at the very end has nothing after it", "<html", "x.css", "text/css"},
      {"a tag followed by a line feed", "<html\n>", "x.css", "text/css"},
      {"other leading characters", "x<html>", "x.css", "text/css"},
      {"a vertical tab is not skipped", "\v<html>", "x.css", "text/css"},
  });
}

TEST(ContentType, OtherSignatures) {
  using namespace std::string_literals;
  expectTypes({
      {"PNG", "\x89PNG\r\n\x1A\n....", "a.js", "image/png"},
      {"JPEG", "\xFF\xD8\xFF\xE0", "a.css", "image/jpeg"},
      {"GIF", "GIF89a....", "a.html", "image/gif"},
      {"PDF", "%PDF-1.7\n", "a.txt", "application/pdf"},
      {"a zip archive", "PK\x03\x04\x14\0"s, "a.js", "application/zip"},
      {"gzip", "\x1F\x8B\x08\0"s, "a.js", "application/gzip"},
      {"a PE executable", "MZ\x90\0"s, "a.js", "application/vnd.microsoft.portable-executable"},
      {"WebAssembly", "\0asm\x01\0\0\0"s, "a.js", "application/wasm"},
      {"WOFF2", "wOF2....", "a.css", "font/woff2"},
      {"WAVE in RIFF", "RIFF\0\0\0\0WAVEfmt "s, "a.js", "audio/x-wav"},
      {"WebP in RIFF", "RIFF\0\0\0\0WEBPVP8 "s, "a.js", "image/webp"},
      {"Opus in Ogg before plain Ogg", "OggS"s + std::string(24, '\0') + "OpusHead", "a.js", "audio/opus"},
      {"plain Ogg", "OggS\0\x02"s, "a.js", "audio/ogg"},
      {"an EPUB before a plain zip", "PK\x03\x04"s + std::string(26, '\0') + "mimetypeapplication/epub+zip",
       "a.js", "application/epub+zip"},
      {"MP4 by its ftyp brand", "\0\0\0\x18" "ftypisom"s, "a.js", "video/mp4"},
      {"RTF", "{\\rtf1\\ansi", "a.txt", "application/rtf"},
      {"XML", "<?xml version=\"1.0\"?>", "a.html", "text/xml"},
      {"a shell script", "#!/bin/sh\n", "a.js", "text/x-shellscript"},
      {"AMR before the shell-script rule", "#!AMR\n", "a.js", "audio/amr"},
      {"a tar archive", std::string(257, '\0') + "ustar", "a.js", "application/x-tar"},
  });
}

TEST(ContentType, SvgGoesByExtensionAlone) {
  expectTypes({
      {"an SVG document", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "icon.svg", "image/svg+xml"},
      {"even with an HTML signature", "<html>", "icon.svg", "image/svg+xml"},
      {"even with a PNG signature", "\x89PNG\r\n\x1A\n", "icon.svg", "image/svg+xml"},
      {"an upper-case extension is not the svg rule", "<html>", "icon.SVG", "text/html"},
  });
}

TEST(ContentType, ExtensionTable) {
  expectTypes({
      {"js", "var a;", "app.js", "text/javascript"},
      {"mjs", "export {};", "m.mjs", "text/javascript"},
      {"css", "body{}", "style.css", "text/css"},
      {"less", "a{}", "a.less", "text/css"},
      {"sass", "a{}", "a.sass", "text/css"},
      {"styl", "a{}", "a.styl", "text/css"},
      {"csv", "a,b", "a.csv", "text/csv"},
      {"html", "plain words", "a.html", "text/html"},
      {"ico", "", "favicon.ico", "image/vnd.microsoft.icon"},
      {"json", "{}", "a.json", "application/json"},
      {"jsonld", "{}", "a.jsonld", "application/ld+json"},
      {"mp4", "", "a.mp4", "video/mp4"},
      {"bin", "", "a.bin", "application/octet-stream"},
      {"rtf", "", "a.rtf", "application/rtf"},
      {"txt", "words", "a.txt", "text/plain"},
      {"the last dot counts", "", "vendor/pdf.min.js", "text/javascript"},
      {"letter case matters", "var a;", "APP.JS", "text/html"},
      {"an unknown extension is HTML", "", "a.woff3", "text/html"},
      {"a name without a dot is its own extension", "", "js", "text/javascript"},
      {"a name without a dot, unknown", "", "README", "text/html"},
      {"the empty name", "", "", "text/html"},
      {"a dot in a folder name", "", "a.js/readme", "text/html"},
  });
}

TEST(ContentType, TheSignatureTableHasItsNinetySixEntries) { EXPECT_EQ(fileSignatureCount(), 96u); }

TEST(ContentType, FrontEndFilesAreTypedAsServed) {
  const struct {
    const char* key;
    const char* name;
    std::string_view type;
  } cases[] = {
      {"/index.html", "index.html", "text/html"},
      {"/style.css", "style.css", "text/css"},
      {"/app.js", "app.js", "text/javascript"},
      {"/vendor/pdf.min.js", "vendor/pdf.min.js", "text/javascript"},
      {"/vendor/pdf.worker.min.js", "vendor/pdf.worker.min.js", "text/javascript"},
      {"/vendor/pdf-lib.min.js", "vendor/pdf-lib.min.js", "text/javascript"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findContentType(testing::frontendFile(c.key), c.name), c.type) << c.key;
  }
}

}  // namespace
}  // namespace qw::assets
