// Process entry: hands the program main to the start routine. The arguments
// are not used; the program reads no command line.
#include "host/src/lib.h"
#include "host/runtime/runtime.h"

namespace {

void programMain() { qw::run(); }

}  // namespace

int main(int, char**) { return qw::rt::start(programMain); }
