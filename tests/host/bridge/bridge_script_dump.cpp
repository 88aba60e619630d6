// Prints the page script ("page") or the bridge script for a key
// ("bridge KEY"), so the script test can run the real texts in a JavaScript
// engine.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/bridge/bridge_script.h"

int main(int argc, char** argv) {
  std::string script;
  if (argc == 2 && std::string_view(argv[1]) == "page") {
    script = qw::bridge::pageScript();
  } else if (argc == 3 && std::string_view(argv[1]) == "bridge") {
    script = qw::bridge::bridgeScript(argv[2]);
  } else {
    std::fputs("usage: bridge_script_dump page | bridge KEY\n", stderr);
    return 2;
  }
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}
