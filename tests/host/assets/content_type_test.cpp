// The content-type finder: signatures first (except for ".svg"), then the
// extension, then HTML.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "host/assets/content_type.h"
#include "tests/host/assets/test_support.h"

namespace qw::assets {
namespace {

using testing::bytesOf;

// One expectation: the bytes to sniff, the file name whose extension is the fallback, the type
// findContentType must return, and a reason printed when the result differs.
struct TypeCase {
  const char* why;
  std::string body;
  std::string name;
  std::string_view type;
};

// Runs each case through findContentType with its body turned into bytes; a mismatch prints the
// case's reason, and the cases after it still run.
void expectTypes(std::initializer_list<TypeCase> cases) {
  for (const TypeCase& c : cases) {
    EXPECT_EQ(findContentType(bytesOf(c.body), c.name), c.type) << c.why;
  }
}

// Every name here maps by extension to CSS or JavaScript, so text/html can only come from the
// signature; the rows expecting text/css show the fallback. The tag must be followed by a space or
// '>', so "<html" at the end, "<html\n>" and "<htmlx>" fall through. Only space, tab, LF, FF and
// CR are skipped before it, never a vertical tab or other text.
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

// Each body's extension would give a different type, so a pass means the signature won. The rows
// marked "before" show that the more specific signature is tried ahead of the general one sharing
// its first bytes: Opus ahead of Ogg, EPUB ahead of zip, AMR ahead of the shell-script rule.
TEST(ContentType, OtherSignatures) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zero bytes; without it the std::string would stop at the first
  // zero byte and the body would come out shorter.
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

// The ".svg" rule outranks every signature, yet it matches the lower-case extension only:
// "icon.SVG" with an HTML body gets text/html from the signature.
TEST(ContentType, SvgGoesByExtensionAlone) {
  expectTypes({
      {"an SVG document", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "icon.svg", "image/svg+xml"},
      {"even with an HTML signature", "<html>", "icon.svg", "image/svg+xml"},
      {"even with a PNG signature", "\x89PNG\r\n\x1A\n", "icon.svg", "image/svg+xml"},
      {"an upper-case extension is not the svg rule", "<html>", "icon.SVG", "text/html"},
  });
}

// These bodies carry no signature, so the type comes from the text after the last dot, compared
// with letter case. A name with no dot is looked up whole, so "js" gives JavaScript, and anything
// unmatched, the empty name included, falls back to text/html. A dot in a folder name, as in
// "a.js/readme", gives no match either.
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

// Small files of each kind, as their formats begin.
namespace sample {

using namespace std::string_literals;

// Puts bytes at a fixed offset after zero fill, for formats whose mark is not at the start;
// placed(257, "ustar") is 262 bytes long.
std::string placed(std::size_t offset, std::string_view bytes) { return std::string(offset, '\0') + std::string(bytes); }

// Writes the low `bytes` bytes of value, least significant first; le(10, 2) yields 0x0A then 0x00,
// and any higher bytes are dropped.
std::string le(std::uint32_t value, int bytes) {
  std::string out;
  // The shift brings byte i down to the bottom, and the char cast keeps only those eight bits.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

// A stored zip entry: local file header, name, data.
std::string zipEntry(std::string_view name, std::string_view data) {
  // Fields in zip local-header order: signature, version 10, flags 0, method 0 (stored), time and
  // date, a CRC field of zero, the compressed and uncompressed sizes (both data.size() because
  // nothing is compressed), the name length, an extra length of 0, then the name and the data.
  return "PK\x03\x04"s + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + le(data.size(), 4) +
         le(data.size(), 4) + le(name.size(), 2) + le(0, 2) + std::string(name) + std::string(data);
}
// Makes "mimetype" the first entry, with the type as its stored data, so the name starts at byte
// 30 and the type at byte 38, the layout the EPUB row in OtherSignatures spells out by hand.
std::string zipMimetype(std::string_view type) { return zipEntry("mimetype", type) + zipEntry("content.xml", "<x/>"); }
// An archive opening with a "[Content_Types].xml" entry followed by the given part; only the
// part's name sets the document, spreadsheet and presentation rows apart.
std::string office(std::string_view part) {
  return zipEntry("[Content_Types].xml", "<Types/>") + zipEntry(part, "<x/>");
}
// A box with a size field, "ftyp", the four-character brand and four zero bytes; the MP4-family
// rows differ only in the brand.
std::string ftyp(std::string_view brand) { return "\0\0\0\x18" "ftyp"s + std::string(brand) + "\0\0\0\0"s; }
// A RIFF header with a size field, followed by the form code and the chunk after it; the WAVE,
// WEBP and AVI rows differ only in that text.
std::string riff(std::string_view form) { return "RIFF\x24\0\0\0"s + std::string(form); }
// An Ogg page start padded so the first packet's bytes begin at offset 28 (6 + 22), where the
// Opus, Vorbis and Theora rows differ.
std::string ogg(std::string_view packet) { return "OggS\0\x02"s + std::string(22, '\0') + std::string(packet); }
// An EBML header whose last element carries docType; its size byte sets the top bit over the
// length, so "webm" gives 0x84.
std::string ebml(std::string_view docType) {
  return "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82"s + static_cast<char>(0x80 | docType.size()) +
         std::string(docType);
}

}  // namespace sample

// One file for each signature, in the table's order. A file of one kind that
// another signature claims first (a zip-based, RIFF, Ogg or ftyp format
// behind its container, say) shows an entry that can never win.
TEST(ContentType, EachOfTheNinetySixSignaturesWinsForAFileOfItsKind) {
  using namespace std::string_literals;
  using namespace sample;
  // Each pair holds the type sniffContentType must report and a small body of that kind, listed in
  // the table's order.
  const std::pair<std::string_view, std::string> kinds[] = {
      {"application/wasm", "\0asm\x01\0\0\0"s},
      {"application/vnd.microsoft.portable-executable", "MZ\x90\0\x03\0"s},
      {"application/x-executable", "\x7F" "ELF\x02\x01\x01"s},
      {"application/x-mach-binary", "\xCF\xFA\xED\xFE\x07\0\0\x01"s},
      {"application/java-vm", "\xCA\xFE\xBA\xBE\0\0\0\x34"s},
      {"application/vnd.android.dex", "dex\n035\0"s},
      {"application/vnd.android.dey", "dey\n037\0"s},
      {"application/x-x509-ca-cert", "\x30\x82\x03\x0B\x30\x82"s},
      {"application/x-llvm", "BC\xC0\xDE\x35\x14"s},
      {"application/x-lua-bytecode", "\x1BLuaT\0"s},
      {"application/x-erlang-binary", "FOR1\0\0\0\x10" "BEAMAtU8"s},
      {"application/epub+zip", zipMimetype("application/epub+zip")},
      {"application/x-mobipocket-ebook", placed(60, "BOOKMOBI")},
      {"image/jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s},
      {"image/jp2", "\0\0\0\x0CjP  \r\n\x87\n"s},
      {"image/png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s},
      {"image/gif", "GIF87a\x10\0"s},
      {"image/webp", riff("WEBPVP8 ")},
      {"image/x-canon-cr2", "II*\0\x10\0\0\0CR\x02\0"s},
      {"image/tiff", "MM\0*\0\0\0\x08"s},
      {"image/bmp", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0"s},
      {"image/vnd.ms-photo", "II\xBC\x01"s},
      {"image/vnd.adobe.photoshop", "8BPS\0\x01"s},
      {"image/vnd.microsoft.icon", "\0\0\x01\0\x01\0"s},
      {"image/x-icon", "\0\0\x02\0\x01\0"s},
      {"image/avif", ftyp("avif")},
      {"image/heif", ftyp("heic")},
      {"image/jxl", "\xFF\x0A\xFA\x1F"s},
      {"image/openraster", zipMimetype("image/openraster")},
      {"image/vnd.djvu", "AT&TFORM\0\0\0\x10" "DJVU"s},
      {"image/vnd.dwg", "AC1027"s},
      {"video/mp4", ftyp("isom")},
      {"video/x-m4v", ftyp("M4V ")},
      {"video/3gpp", ftyp("3gp5")},
      {"video/quicktime", ftyp("qt  ")},
      {"video/webm", ebml("webm")},
      {"video/x-matroska", ebml("matroska")},
      {"video/x-msvideo", riff("AVI LIST")},
      {"video/x-ms-asf", "\x30\x26\xB2\x75\x8E\x66\xCF\x11"s},
      {"video/mpeg", "\0\0\x01\xBA\x44"s},
      {"video/x-flv", "FLV\x01\x05"s},
      {"video/ogg", ogg("\x80theora")},
      {"audio/midi", "MThd\0\0\0\x06"s},
      {"audio/mpeg", "ID3\x04\0\0"s},
      {"audio/mp4", ftyp("M4A ")},
      {"audio/opus", ogg("OpusHead")},
      {"audio/ogg", ogg("\x01vorbis")},
      {"audio/x-flac", "fLaC\0\0\0\x22"s},
      {"audio/x-wav", riff("WAVEfmt ")},
      {"audio/amr", "#!AMR\n"s},
      {"audio/aac", "\xFF\xF1\x50\x80"s},
      {"audio/x-aiff", "FORM\0\0\0\x10" "AIFF"s},
      {"audio/x-dsf", "DSD \x1C\0"s},
      {"audio/x-ape", "MAC \x96\x0F"s},
      {"audio/basic", ".snd\0\0\0\x18"s},
      {"font/woff", "wOFF\0\x01\0\0"s},
      {"font/woff2", "wOF2\0\x01\0\0"s},
      {"font/ttf", "\0\x01\0\0\0\x0F"s},
      {"font/otf", "OTTO\0\x0A"s},
      {"font/collection", "ttcf\0\x01"s},
      {"application/vnd.ms-fontobject", placed(8, "\x02\0\x02\0"s) + std::string(22, '\0') + "LP"},
      {"application/x-ole-storage", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", office("word/document.xml")},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", office("xl/workbook.xml")},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
       office("ppt/presentation.xml")},
      {"application/vnd.oasis.opendocument.text", zipMimetype("application/vnd.oasis.opendocument.text")},
      {"application/vnd.oasis.opendocument.spreadsheet",
       zipMimetype("application/vnd.oasis.opendocument.spreadsheet")},
      {"application/vnd.oasis.opendocument.presentation",
       zipMimetype("application/vnd.oasis.opendocument.presentation")},
      {"application/rtf", "{\\rtf1\\ansi"s},
      {"application/pdf", "%PDF-1.7\n"s},
      {"application/postscript", "%!PS-Adobe-3.0\n"s},
      {"application/zip", zipEntry("readme.txt", "hello")},
      {"application/x-tar", placed(257, "ustar\0" "00"s)},
      {"application/vnd.rar", "Rar!\x1A\x07\x01\0"s},
      {"application/gzip", "\x1F\x8B\x08\0"s},
      {"application/x-bzip2", "BZh91AY&SY"s},
      {"application/x-7z-compressed", "7z\xBC\xAF\x27\x1C\0\x04"s},
      {"application/x-xz", "\xFD" "7zXZ\0\0"s},
      {"application/zstd", "\x28\xB5\x2F\xFD\x04"s},
      {"application/x-lz4", "\x04\x22\x4D\x18\x64"s},
      {"application/x-lzip", "LZIP\x01\x0C"s},
      {"application/x-compress", "\x1F\x9D\x90"s},
      {"application/x-shockwave-flash", "CWS\x0A"s},
      {"application/x-google-chrome-extension", "Cr24\x03\0\0\0"s},
      {"application/vnd.ms-cab-compressed", "MSCF\0\0\0\0\x10"s},
      {"application/vnd.debian.binary-package", "!<arch>\ndebian-binary   "s},
      {"application/x-unix-archive", "!<arch>\nfoo.o/          "s},
      {"application/x-rpm", "\xED\xAB\xEE\xDB\x03\0"s},
      {"application/vnd.sqlite3", "SQLite format 3\0\x10\0"s},
      {"application/dicom", placed(128, "DICM\x02\0")},
      {"application/x-nintendo-nes-rom", "NES\x1A\x02\x01"s},
      {"application/x-cpio", "070701000000"s},
      {"application/x-iso9660-image", placed(0x8001, "CD001\x01")},
      {"text/html", "<!DOCTYPE html>\n<html lang=\"zh-CN\">"s},
      {"text/xml", "<?xml version=\"1.0\"?>\n<a/>"s},
      {"text/x-shellscript", "#!/bin/sh\necho hi\n"s},
  };
  // Pins the row count, so a row added or removed here fails before the comparison with the table.
  ASSERT_EQ(std::size(kinds), 96u);
  // Adding a signature to the table without a sample row here, or dropping one, makes these counts
  // differ.
  EXPECT_EQ(fileSignatureCount(), std::size(kinds)) << "a signature without a file of its kind here, or one short";
  // Types seen so far; a type listed twice would let two rows test one signature while another
  // went untested.
  std::set<std::string_view> types;
  for (const auto& [type, body] : kinds) {
    EXPECT_TRUE(types.insert(type).second) << "listed twice: " << type;
    // sniffContentType takes no name, so the result rests on the bytes alone.
    EXPECT_EQ(sniffContentType(bytesOf(body)), type);
  }
}

// The shipped front-end files must get the types they are served with: the page as HTML, the
// scripts as JavaScript, with the last dot deciding for names such as "pdf.min.js".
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
  // The key, with its leading slash, fetches the file's bytes, while the relative name supplies
  // the extension; a failure prints the key.
  for (const auto& c : cases) {
    EXPECT_EQ(findContentType(testing::frontendFile(c.key), c.name), c.type) << c.key;
  }
}

}  // namespace
}  // namespace qw::assets
