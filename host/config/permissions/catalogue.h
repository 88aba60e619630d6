// The permission catalogue: the shell's compiled-in access table for its own
// core commands, ten manifests keyed by name. Built once by
// buildPermissionCatalogue() on the context thread, then moved into the
// permission authority and only read; reads are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

// Every map here orders keys by their bytes, a prefix first ("allow-emit"
// before "allow-emit-to"); std::less<> also lets lookups take a string_view.
template <typename T>
using OrderedMap = std::map<std::string, T, std::less<>>;

// A JSON value held as its text; none occurs in this catalogue.
using JsonText = std::string;

struct PermissionSet {
  std::string identifier;
  std::string description;               // present, possibly empty
  std::vector<std::string> permissions;  // in the order they were added
};

struct CommandLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct ScopeLists {
  std::optional<std::vector<JsonText>> allow;
  std::optional<std::vector<JsonText>> deny;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  CommandLists commands;
  std::optional<ScopeLists> scope;
  std::optional<std::vector<std::uint8_t>> platforms;  // one-byte codes
  std::optional<std::uint64_t> version;                // > 0 when present
};

struct PermissionManifest {
  std::optional<PermissionSet> defaultSet;
  OrderedMap<Permission> permissions;
  OrderedMap<PermissionSet> permissionSets;
  std::optional<JsonText> globalScopeSchema;

  // Exact, byte-for-byte; nullptr when absent.
  const Permission* permission(std::string_view identifier) const;
  const PermissionSet* permissionSet(std::string_view identifier) const;
};

class PermissionCatalogue {
 public:
  PermissionCatalogue() = default;
  explicit PermissionCatalogue(OrderedMap<PermissionManifest> manifests)
      : manifests_(std::move(manifests)) {}

  // Exact, byte-for-byte; nullptr when absent. No index across manifests:
  // a permission is always looked up within its manifest.
  const PermissionManifest* manifest(std::string_view name) const;
  const OrderedMap<PermissionManifest>& manifests() const noexcept { return manifests_; }

 private:
  OrderedMap<PermissionManifest> manifests_;
};

// The ten manifests of the shell's core commands.
PermissionCatalogue buildPermissionCatalogue();

}  // namespace qw
