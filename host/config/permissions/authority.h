// CONTRACT STUB: replaced by the permissions work. buildAppContext relies on
// exactly these three names.
#pragma once

namespace qw {

class PermissionCatalogue {};
struct GrantSet {};

PermissionCatalogue buildPermissionCatalogue();

class PermissionAuthority {
 public:
  PermissionAuthority(PermissionCatalogue catalogue, GrantSet grants);
};

}  // namespace qw
