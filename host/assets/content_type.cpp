/*
 * Picks a Content-Type for a response body and its name. sniffContentType walks an ordered table
 * of byte signatures and returns the first type whose test matches the body's leading bytes.
 * contentTypeByExtension maps the name's last extension through a short table and falls back to
 * text/html. findContentType joins them: it sniffs first unless the name ends in ".svg", and uses
 * the extension only when no signature matched. The tests are built from at() and a few reads
 * whose bounds are checked first, so an empty or short body matches nothing and falls through to
 * the extension.
 */
#include "host/assets/content_type.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace qw::assets {
namespace {

using namespace std::string_view_literals;
using Bytes = std::span<const std::uint8_t>;

// Whether magic sits at offset. The size is compared with offset before subtracting, so an offset
// past the end returns false instead of wrapping. For example, a 10-byte body with offset 8 and a
// 4-byte magic gives 2 < 4, so false. An empty magic matches at any offset up to the size.
bool at(Bytes b, std::size_t offset, std::string_view magic) noexcept {
  if (b.size() < offset || b.size() - offset < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (b[offset + i] != static_cast<unsigned char>(magic[i])) return false;
  }
  return true;
}

// True when any of the magics sits at the same offset. Their order does not change the result.
bool anyAt(Bytes b, std::size_t offset, std::initializer_list<std::string_view> magics) noexcept {
  for (std::string_view m : magics) {
    if (at(b, offset, m)) return true;
  }
  return false;
}

// One ASCII digit at offset, false when the body ends before it.
bool digitAt(Bytes b, std::size_t offset) noexcept {
  return b.size() > offset && b[offset] >= '0' && b[offset] <= '9';
}

// ISO base media file: a first box of type "ftyp" whose major brand is one of these.
bool ftyp(Bytes b, std::initializer_list<std::string_view> brands) noexcept {
  // The box type is bytes 4 to 7 and the major brand starts at byte 8. The box size in bytes 0 to
  // 3 is not checked. A brand shorter than four bytes matches as a prefix.
  return at(b, 4, "ftyp") && anyAt(b, 8, brands);
}

// Bytes 4 to 7 are skipped, so the form at offset 8 alone tells the RIFF kinds apart.
bool riff(Bytes b, std::string_view form) noexcept { return at(b, 0, "RIFF") && at(b, 8, form); }

// The local file header prefix that the zip-based tests below start from.
bool zipLocalHeader(Bytes b) noexcept { return at(b, 0, "PK\x03\x04"sv); }

// Zip-based formats that announce themselves by a first, stored entry
// "mimetype" holding their type.
bool zipMimetype(Bytes b, std::string_view type) noexcept {
  // A local header is 30 bytes, so the first entry's name starts at 30. The 8-byte name "mimetype"
  // ends at 38, where type must follow at once. An entry with an extra field or compressed content
  // has other bytes there and does not match.
  return zipLocalHeader(b) && at(b, 30, "mimetype") && at(b, 38, type);
}

// Little-endian reads with no bounds check. Callers must first make sure o + 1, or o + 3 for le32,
// lies inside b.
std::uint32_t le16(Bytes b, std::size_t o) { return b[o] | (b[o + 1] << 8); }
std::uint32_t le32(Bytes b, std::size_t o) { return le16(b, o) | (le16(b, o + 2) << 16); }

// Office Open XML: some entry among the first few lies under `folder`. Walks
// local file headers only while their sizes are known and inside the data.
bool zipHasEntryUnder(Bytes b, std::string_view folder) noexcept {
  std::size_t o = 0;
  // At most 16 headers are walked, and only while each one starts with the local header prefix.
  for (int entry = 0; entry < 16 && at(b, o, "PK\x03\x04"sv); ++entry) {
    // at() proved only four bytes. The fields read below reach byte 29 of the header.
    if (b.size() - o < 30) return false;
    const std::uint32_t flags = le16(b, o + 6);
    const std::uint32_t compressed = le32(b, o + 18);
    const std::uint32_t nameLength = le16(b, o + 26);
    const std::uint32_t extraLength = le16(b, o + 28);
    // The name starts right after the fixed header. It matches when its first bytes are folder,
    // and the nameLength check keeps the match within the name. For example, "word/document.xml"
    // with folder "word/" returns at once.
    if (at(b, o + 30, folder) && nameLength >= folder.size()) return true;
    if (flags & 0x8) return false;  // sizes follow the data: cannot skip
    // Offset of the next header, summed in size_t. For example, o 0, name 19, extra 0 and 1000
    // compressed bytes give 1049.
    const std::size_t next = o + 30 + std::size_t{nameLength} + extraLength + compressed;
    // Stops when the sum has wrapped or the next header would start at or past the end, so o never
    // moves backwards or outside b.
    if (next <= o || next >= b.size()) return false;
    o = next;
  }
  return false;
}

// After the four-byte prefix, docType is looked for at every offset from 4, within the first 64
// bytes or the whole body if shorter. For example, "matroska" may start anywhere from 4 to 56.
bool ebml(Bytes b, std::string_view docType) noexcept {
  if (!at(b, 0, "\x1A\x45\xDF\xA3"sv)) return false;
  const std::size_t limit = b.size() < 64 ? b.size() : 64;
  for (std::size_t i = 4; i + docType.size() <= limit; ++i) {
    if (at(b, i, docType)) return true;
  }
  return false;
}

// The HTML signature: leading white space, one of these tags in any letter
// case, then a space or '>'.
bool html(Bytes b) noexcept {
  // Upper case because each body byte is upper-cased before comparing, so only the body's letter
  // case is ignored.
  static constexpr std::array kTags = {
      "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
      "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
      "<B"sv,             "<BODY"sv, "<BR"sv,    "<P"sv,     "<!--"sv,
  };
  // Skips leading space, tab, newline, form feed and carriage return. The tags are then compared
  // from the first other byte.
  std::size_t start = 0;
  while (start < b.size() &&
         (b[start] == ' ' || b[start] == '\t' || b[start] == '\n' || b[start] == '\f' || b[start] == '\r')) {
    ++start;
  }
  for (std::string_view tag : kTags) {
    if (b.size() - start <= tag.size()) continue;  // needs the byte after the tag too
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) {
      std::uint8_t c = b[start + i];
      // Only ASCII letters are folded. Other bytes, such as '!' in "<!--", compare as they are.
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
      same = c == static_cast<unsigned char>(tag[i]);
    }
    // In range, because the size check above left at least one byte after the tag.
    const std::uint8_t after = b[start + tag.size()];
    // Requiring a space or '>' after the tag lets "<a href=x>" match "<A" while "<abbr>" matches
    // nothing.
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

// Captureless lambdas convert to this plain function pointer, which lets the table below be
// constexpr.
struct Signature {
  std::string_view type;
  bool (*matches)(Bytes) noexcept;
};

// Fixed order, first match wins: compiled code, e-books, images, video, audio,
// fonts, office documents, archives, then the three text kinds. Formats that
// share a container (zip, RIFF, Ogg, ftyp, TIFF) are ordered specific-first.
constexpr Signature kSignatures[] = {
    // Executables and other compiled code.
    {"application/wasm", [](Bytes b) noexcept { return at(b, 0, "\0asm"sv); }},
    {"application/vnd.microsoft.portable-executable", [](Bytes b) noexcept { return at(b, 0, "MZ"); }},
    {"application/x-executable", [](Bytes b) noexcept { return at(b, 0, "\x7F" "ELF"); }},
    {"application/x-mach-binary",
     [](Bytes b) noexcept {
       return anyAt(b, 0, {"\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE"});
     }},
    {"application/java-vm", [](Bytes b) noexcept { return at(b, 0, "\xCA\xFE\xBA\xBE"); }},
    {"application/vnd.android.dex",
     [](Bytes b) noexcept {
       // Literals that contain a NUL carry sv so the NUL counts: "\0"sv is one byte, while a bare
       // "\0" would give an empty magic that always matches. The three digits at 4 to 6 are
       // checked one by one.
       return at(b, 0, "dex\n") && digitAt(b, 4) && digitAt(b, 5) && digitAt(b, 6) && at(b, 7, "\0"sv);
     }},
    {"application/vnd.android.dey",
     [](Bytes b) noexcept {
       // Same layout as the entry above, with the other four-byte prefix.
       return at(b, 0, "dey\n") && digitAt(b, 4) && digitAt(b, 5) && digitAt(b, 6) && at(b, 7, "\0"sv);
     }},
    {"application/x-x509-ca-cert", [](Bytes b) noexcept { return at(b, 0, "\x30\x82"); }},
    {"application/x-llvm", [](Bytes b) noexcept { return at(b, 0, "BC\xC0\xDE"); }},
    {"application/x-lua-bytecode", [](Bytes b) noexcept { return at(b, 0, "\x1BLua"); }},
    {"application/x-erlang-binary", [](Bytes b) noexcept { return at(b, 0, "FOR1") && at(b, 8, "BEAM"); }},

    // E-books.
    {"application/epub+zip", [](Bytes b) noexcept { return zipMimetype(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes b) noexcept { return at(b, 60, "BOOKMOBI"); }},

    // Images.
    {"image/jpeg", [](Bytes b) noexcept { return at(b, 0, "\xFF\xD8\xFF"); }},
    {"image/jp2", [](Bytes b) noexcept { return at(b, 0, "\0\0\0\x0CjP  \r\n\x87\n"sv); }},
    {"image/png", [](Bytes b) noexcept { return at(b, 0, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes b) noexcept { return anyAt(b, 0, {"GIF87a", "GIF89a"}); }},
    {"image/webp", [](Bytes b) noexcept { return riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](Bytes b) noexcept { return at(b, 0, "II*\0"sv) && at(b, 8, "CR"); }},
    {"image/tiff", [](Bytes b) noexcept { return anyAt(b, 0, {"II*\0"sv, "MM\0*"sv}); }},
    {"image/bmp", [](Bytes b) noexcept { return at(b, 0, "BM") && at(b, 6, "\0\0\0\0"sv); }},
    {"image/vnd.ms-photo", [](Bytes b) noexcept { return at(b, 0, "II\xBC"); }},
    {"image/vnd.adobe.photoshop", [](Bytes b) noexcept { return at(b, 0, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](Bytes b) noexcept { return at(b, 0, "\0\0\x01\0"sv); }},
    {"image/x-icon", [](Bytes b) noexcept { return at(b, 0, "\0\0\x02\0"sv); }},
    {"image/avif", [](Bytes b) noexcept { return ftyp(b, {"avif", "avis"}); }},
    {"image/heif", [](Bytes b) noexcept { return ftyp(b, {"heic", "heix", "hevc", "hevx", "mif1", "msf1"}); }},
    {"image/jxl",
     [](Bytes b) noexcept { return at(b, 0, "\xFF\x0A") || at(b, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv); }},
    {"image/openraster", [](Bytes b) noexcept { return zipMimetype(b, "image/openraster"); }},
    {"image/vnd.djvu", [](Bytes b) noexcept { return at(b, 0, "AT&TFORM") && at(b, 12, "DJV"); }},
    {"image/vnd.dwg", [](Bytes b) noexcept { return at(b, 0, "AC10") && digitAt(b, 4) && digitAt(b, 5); }},

    // Video.
    {"video/mp4",
     [](Bytes b) noexcept {
       // The ftyp entries are tried in table order: image brands first, then these, then the later
       // video and audio ones. A three-byte brand such as "3gp" further down matches any brand
       // that begins with it.
       return ftyp(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4", "mp41",
                       "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM", "NDSP", "NDSS",
                       "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "});
     }},
    {"video/x-m4v", [](Bytes b) noexcept { return ftyp(b, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/3gpp", [](Bytes b) noexcept { return ftyp(b, {"3gp"}); }},
    {"video/quicktime", [](Bytes b) noexcept { return ftyp(b, {"qt  "}); }},
    {"video/webm", [](Bytes b) noexcept { return ebml(b, "webm"); }},
    {"video/x-matroska", [](Bytes b) noexcept { return ebml(b, "matroska"); }},
    {"video/x-msvideo", [](Bytes b) noexcept { return riff(b, "AVI "); }},
    {"video/x-ms-asf", [](Bytes b) noexcept { return at(b, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"); }},
    {"video/mpeg",
     [](Bytes b) noexcept { return at(b, 0, "\0\0\x01"sv) && b.size() > 3 && (b[3] & 0xF0) == 0xB0; }},
    {"video/x-flv", [](Bytes b) noexcept { return at(b, 0, "FLV\x01"); }},
    {"video/ogg", [](Bytes b) noexcept { return at(b, 0, "OggS") && at(b, 28, "\x80theora"); }},

    // Audio.
    {"audio/midi", [](Bytes b) noexcept { return at(b, 0, "MThd"); }},
    {"audio/mpeg", [](Bytes b) noexcept { return anyAt(b, 0, {"ID3", "\xFF\xFB", "\xFF\xF3", "\xFF\xF2"}); }},
    {"audio/mp4", [](Bytes b) noexcept { return ftyp(b, {"M4A ", "M4B "}); }},
    {"audio/opus", [](Bytes b) noexcept { return at(b, 0, "OggS") && at(b, 28, "OpusHead"); }},
    {"audio/ogg", [](Bytes b) noexcept { return at(b, 0, "OggS"); }},
    {"audio/x-flac", [](Bytes b) noexcept { return at(b, 0, "fLaC"); }},
    {"audio/x-wav", [](Bytes b) noexcept { return riff(b, "WAVE"); }},
    {"audio/amr", [](Bytes b) noexcept { return at(b, 0, "#!AMR\n"); }},
    {"audio/aac", [](Bytes b) noexcept { return anyAt(b, 0, {"\xFF\xF1", "\xFF\xF9"}); }},
    {"audio/x-aiff", [](Bytes b) noexcept { return at(b, 0, "FORM") && at(b, 8, "AIFF"); }},
    {"audio/x-dsf", [](Bytes b) noexcept { return at(b, 0, "DSD "); }},
    {"audio/x-ape", [](Bytes b) noexcept { return at(b, 0, "MAC "); }},
    {"audio/basic", [](Bytes b) noexcept { return at(b, 0, ".snd"); }},

    // Fonts.
    {"font/woff", [](Bytes b) noexcept { return at(b, 0, "wOFF"); }},
    {"font/woff2", [](Bytes b) noexcept { return at(b, 0, "wOF2"); }},
    {"font/ttf", [](Bytes b) noexcept { return at(b, 0, "\0\x01\0\0\0"sv); }},
    {"font/otf", [](Bytes b) noexcept { return at(b, 0, "OTTO\0"sv); }},
    {"font/collection", [](Bytes b) noexcept { return at(b, 0, "ttcf"); }},
    {"application/vnd.ms-fontobject",
     [](Bytes b) noexcept { return at(b, 34, "LP") && anyAt(b, 8, {"\0\0\x01"sv, "\x01\0\x02"sv, "\x02\0\x02"sv}); }},

    // Office documents.
    {"application/x-ole-storage", [](Bytes b) noexcept { return at(b, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](Bytes b) noexcept { return zipLocalHeader(b) && zipHasEntryUnder(b, "word/"); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](Bytes b) noexcept { return zipLocalHeader(b) && zipHasEntryUnder(b, "xl/"); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](Bytes b) noexcept { return zipLocalHeader(b) && zipHasEntryUnder(b, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](Bytes b) noexcept { return zipMimetype(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](Bytes b) noexcept { return zipMimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](Bytes b) noexcept { return zipMimetype(b, "application/vnd.oasis.opendocument.presentation"); }},
    {"application/rtf", [](Bytes b) noexcept { return at(b, 0, "{\\rtf"); }},
    {"application/pdf", [](Bytes b) noexcept { return at(b, 0, "%PDF-"); }},
    {"application/postscript", [](Bytes b) noexcept { return at(b, 0, "%!PS"); }},

    // Archives.
    {"application/zip", [](Bytes b) noexcept { return anyAt(b, 0, {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"}); }},
    {"application/x-tar", [](Bytes b) noexcept { return at(b, 257, "ustar"); }},
    {"application/vnd.rar", [](Bytes b) noexcept { return anyAt(b, 0, {"Rar!\x1A\x07\0"sv, "Rar!\x1A\x07\x01\0"sv}); }},
    {"application/gzip", [](Bytes b) noexcept { return at(b, 0, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes b) noexcept { return at(b, 0, "BZh"); }},
    {"application/x-7z-compressed", [](Bytes b) noexcept { return at(b, 0, "7z\xBC\xAF\x27\x1C"); }},
    {"application/x-xz", [](Bytes b) noexcept { return at(b, 0, "\xFD" "7zXZ\0"sv); }},
    {"application/zstd", [](Bytes b) noexcept { return at(b, 0, "\x28\xB5\x2F\xFD"); }},
    {"application/x-lz4", [](Bytes b) noexcept { return at(b, 0, "\x04\x22\x4D\x18"); }},
    {"application/x-lzip", [](Bytes b) noexcept { return at(b, 0, "LZIP"); }},
    {"application/x-compress", [](Bytes b) noexcept { return anyAt(b, 0, {"\x1F\xA0", "\x1F\x9D"}); }},
    {"application/x-shockwave-flash", [](Bytes b) noexcept { return anyAt(b, 0, {"FWS", "CWS", "ZWS"}); }},
    {"application/x-google-chrome-extension", [](Bytes b) noexcept { return at(b, 0, "Cr24"); }},
    {"application/vnd.ms-cab-compressed", [](Bytes b) noexcept { return anyAt(b, 0, {"MSCF\0\0\0\0"sv, "ISc("sv}); }},
    {"application/vnd.debian.binary-package", [](Bytes b) noexcept { return at(b, 0, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", [](Bytes b) noexcept { return at(b, 0, "!<arch>\n"); }},
    {"application/x-rpm", [](Bytes b) noexcept { return at(b, 0, "\xED\xAB\xEE\xDB"); }},
    {"application/vnd.sqlite3", [](Bytes b) noexcept { return at(b, 0, "SQLite format 3\0"sv); }},
    {"application/dicom", [](Bytes b) noexcept { return at(b, 128, "DICM"); }},
    {"application/x-nintendo-nes-rom", [](Bytes b) noexcept { return at(b, 0, "NES\x1A"); }},
    {"application/x-cpio", [](Bytes b) noexcept { return anyAt(b, 0, {"070707", "070701", "070702", "\xC7\x71"}); }},
    {"application/x-iso9660-image", [](Bytes b) noexcept { return at(b, 0x8001, "CD001"); }},

    // Text, last.
    {"text/html", [](Bytes b) noexcept { return html(b); }},
    {"text/xml", [](Bytes b) noexcept { return at(b, 0, "<?xml "); }},
    {"text/x-shellscript", [](Bytes b) noexcept { return at(b, 0, "#!"); }},
};

// Adding or removing a signature fails the build until this count is changed. fileSignatureCount
// returns the same number.
static_assert(std::size(kSignatures) == 96);

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

// Extensions without the dot, compared exactly and in order. findContentType reaches this table
// only when sniffing finds nothing or the name ends in ".svg".
constexpr ExtensionType kExtensions[] = {
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

// First match in table order, so specific formats win over their containers. For example, an
// "OggS" body with "OpusHead" at 28 gives audio/opus, not audio/ogg, and a TIFF-prefixed body with
// "CR" at 8 gives image/x-canon-cr2. An empty view means no signature matched.
std::string_view sniffContentType(std::span<const std::uint8_t> body) noexcept {
  for (const Signature& s : kSignatures) {
    if (s.matches(body)) return s.type;
  }
  return {};
}

std::string_view contentTypeByExtension(std::string_view name) noexcept {
  // The last dot decides, even one inside a directory. "/vendor/pdf.worker.min.js" gives "js",
  // while "/v1.2/notes" gives "2/notes" and so text/html. With no dot the whole name is compared,
  // so "/" also ends as text/html.
  const std::size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const ExtensionType& e : kExtensions) {
    if (e.extension == extension) return e.type;  // letter case matters
  }
  // Any unknown or differently cased extension, "/style.CSS" included, gets text/html.
  return "text/html";
}

std::string_view findContentType(std::span<const std::uint8_t> body, std::string_view name) noexcept {
  // For ".svg" names the extension always decides, so an SVG body that starts "<?xml " becomes
  // image/svg+xml instead of text/xml. For every other name a matching signature wins over the
  // extension: "/app.js" whose body starts "#!" is served as text/x-shellscript.
  if (!name.ends_with(".svg")) {
    if (std::string_view sniffed = sniffContentType(body); !sniffed.empty()) return sniffed;
  }
  return contentTypeByExtension(name);
}

// The number of entries in the signature table, equal to the count checked above.
std::size_t fileSignatureCount() noexcept { return std::size(kSignatures); }

}  // namespace qw::assets
