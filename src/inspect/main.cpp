// Entry point of vrel-inspect: the words after the program name go to the
// command dispatcher; anything it did not turn into a status is trouble.
#include <iostream>
#include <new>

#include "inspect/inspect.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const int status = vrel::inspect::run(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "vrel-inspect: out of memory" << std::endl;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "vrel-inspect: " << error.what() << std::endl;
  }
  return vrel::inspect::kExitTrouble;
}
