#include <iostream>
#include <string>
#include <vector>

#include "Korvanec.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  KorvanecEnvironment environment = CurrentEnvironment();
  environment.Input = &std::cin;
  return RealMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, environment);
}
