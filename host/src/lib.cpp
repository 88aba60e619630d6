// The product's seams for the run sequence, whose steps are the template in
// lib.h: the real builder, asset table, context thread, context and shell.
#include "host/src/lib.h"

#include "host/assets/asset_table.h"
#include "host/config/app_context.h"
#include "host/shell/shell.h"

namespace qw {
namespace {

struct ProductSeams {
  using Context = AppContext;

  Result<shell::Builder, shell::ShellError> createBuilder() { return shell::Builder::createDefault(); }
  std::string describe(const shell::ShellError& e) { return e.description; }
  assets::EmbeddedAssetTable assetTable() { return assets::embeddedAssetTable(); }
  template <typename Body>
  Result<rt::Thread, rt::SystemError> spawn(const rt::ThreadSettings& settings, Body body) {
    return rt::Thread::spawn(settings, std::move(body));
  }
  AppContext buildContext(assets::EmbeddedAssetTable table, const rt::SourceLocation& where) {
    return buildAppContext(table, where);
  }
  std::optional<std::string> runShell(shell::Builder builder, AppContext context) {
    return shell::run(std::move(builder), std::move(context)).description;
  }
};

}  // namespace

void run() {
  ProductSeams seams;
  runSequence(seams);
}

}  // namespace qw
