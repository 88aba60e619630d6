#include "host/config/app_context.h"

#include "host/runtime/fatal.h"

namespace qw {

AppContext buildAppContextFrom(assets::EmbeddedAssetTable table, const ContextConstants& constants,
                               const qw::rt::SourceLocation& where) {
  // 1. The configuration record.
  Config config = makeConfig(constants, where);

  // 2. The provider's own block, holding the table record (not its data).
  std::unique_ptr<assets::AssetProvider> provider = std::make_unique<assets::EmbeddedAssets>(table);

  // 3. Package information.
  auto version = parseSemVer(constants.version);
  if (!version) rt::panic("failed to parse the package version: " + version.error(), where);
  PackageInfo packageInfo{std::string(kProductName), std::move(version).value(), "Quirewell",
                          "Offline PDF merge desktop app", "quirewell"};

  // 4. The catalogue and the empty grant set, consumed by the authority.
  PermissionAuthority authority(buildPermissionCatalogue(), GrantSet{});

  // 5. The caller sees the record only once every member is complete.
  return AppContext{std::move(config), std::move(packageInfo), defaultWindowIcon(), std::move(authority),
                    std::move(provider)};
}

AppContext buildAppContext(assets::EmbeddedAssetTable table, const qw::rt::SourceLocation& where) {
  return buildAppContextFrom(table, ContextConstants{}, where);
}

}  // namespace qw
