// Entry point of vrel-inspect: the words after the program name go to the
// command dispatcher; anything it did not turn into a status is trouble.
// diff scans the two containers side by side, on two threads where the
// process may use two CPUs.
#include <algorithm>
#include <iostream>
#include <new>

#include "inspect/inspect.h"
#include "parallel/thread_count.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vrel::set_thread_count(std::min(2u, vrel::available_cpus()));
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
