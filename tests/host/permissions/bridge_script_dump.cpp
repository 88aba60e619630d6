// Prints the bridge script for the key given as the one argument, so the
// script test can run the real text in a JavaScript engine.
#include <cstdio>
#include <string>

#include "host/bridge/judge.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bridge_script_dump KEY\n", stderr);
    return 2;
  }
  const std::string script = qw::bridge::bridgeScript(argv[1]);
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}
