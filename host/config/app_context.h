// The application context: everything the host compiles in, built once on the
// context thread by buildAppContext and then owned, unchanged, by the shell.
// Not shared between threads while it is being built; read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_provider.h"
#include "host/config/config.h"
#include "host/config/permissions/authority.h"
#include "host/config/semver.h"

namespace qw {

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view internalName;
};

// Straight (not premultiplied) RGBA, rows from the top. The bytes live in the
// program's constant data; the record only refers to them.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  Config config;
  PackageInfo packageInfo;
  std::optional<Icon> defaultWindowIcon;
  PermissionAuthority permissionAuthority;
  std::unique_ptr<assets::AssetProvider> assets;
};

// Builds the whole context from constants and the given table. Returns a
// complete context or raises qw::rt::Panic, reported at `where` (a constant
// that fails to parse); memory exhaustion ends the process instead.
AppContext buildAppContext(assets::EmbeddedAssetTable table,
                           const qw::rt::SourceLocation& where = qw::rt::SourceLocation::current());

// The same from other constants (see ContextConstants in config.h).
AppContext buildAppContextFrom(assets::EmbeddedAssetTable table, const ContextConstants& constants,
                               const qw::rt::SourceLocation& where);

// The executable's 16 px icon image decoded to RGBA, generated at build time
// from host/icons/icon.ico.
Icon defaultWindowIcon() noexcept;

}  // namespace qw
