#include <malloc.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "Korvanec.h"

int main(int argc, char** argv) {
  // One compilation, then exit: memory freed by one stage is kept for the
  // next rather than handed back to the system, which would hand it out
  // again as fresh pages to be faulted in and zeroed. So every block, large
  // ones too, comes from the one heap, which is never trimmed; the analysis
  // thread shares it (it allocates little).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  std::ios::sync_with_stdio(false);
  KorvanecEnvironment environment = CurrentEnvironment();
  environment.Input = &std::cin;
  return RealMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
}
