#include "host/config/app_context.h"

#include "host/runtime/fatal.h"

namespace qw {

AppContext buildAppContextFrom(assets::EmbeddedAssetTable table, const ContextConstants& constants,
                               const qw::rt::SourceLocation& where) {
  // Steps 1-4: the configuration record.
  Config config = makeConfig(constants, where);

  // 5. The provider's own block, holding the table record (not its data).
  std::unique_ptr<assets::AssetProvider> provider = std::make_unique<assets::EmbeddedAssets>(table);

  // 6. Package information.
  auto version = parseSemVer(constants.version);
  if (!version) rt::panic("failed to parse the package version: " + version.error(), where);
  PackageInfo packageInfo{std::string(kProductName), std::move(version).value(), "Quirewell",
                          "Offline PDF merge desktop app", "quirewell"};

  // 7.-8. Catalogue and empty grant set, consumed by the authority.
  PermissionAuthority authority(buildPermissionCatalogue(), GrantSet{});

  // 9. The caller sees the record only once every member is complete.
  return AppContext{std::move(config),    std::move(packageInfo), defaultWindowIcon(),
                    std::move(authority), std::move(provider),    std::nullopt,
                    std::nullopt};
}

AppContext buildAppContext(assets::EmbeddedAssetTable table, const qw::rt::SourceLocation& where) {
  return buildAppContextFrom(table, ContextConstants{}, where);
}

}  // namespace qw
