/*
 * Hands the process's streams, environment and arguments to RealMain, whose result becomes the
 * exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "Korvanec.h"

int main(int argc, char** argv) {
  // One compilation, then exit.
  KeepFreedMemory();
  TStandardStreams streams;
  std::ios::sync_with_stdio(false);
  KorvanecEnvironment environment = CurrentEnvironment(streams);
  environment.Input = &std::cin;
  std::vector<std::string> args = ProgramArguments(argc, argv);
  // Argument parsing expects the list without the program name.
  if (!args.empty()) args.erase(args.begin());
  return RealMain(args, std::cout, std::cerr, environment);
}
