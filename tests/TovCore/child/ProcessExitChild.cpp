// Writes "main" to a buffered stdout and ends through ProcessExit::finish with status 7. A
// static object says "teardown" from its destructor, at exit. With the argument "skip" the
// library teardown is skipped first.

#include "TovCore/Support/ProcessExit.h"

#include <cstdio>
#include <cstring>

namespace {

struct TeardownWitness {
  ~TeardownWitness() { std::printf("teardown\n"); }
};
TeardownWitness s_witness;

} // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "skip") == 0)
    tov::ProcessExit::skipLibraryTeardown();
  std::printf("main\n");
  return tov::ProcessExit::finish(7);
}
