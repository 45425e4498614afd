// The process's command line. It is kept as managed state and never interpreted: the program
// reads no arguments of its own.
#pragma once

#include <string>
#include <vector>

namespace velorin {

void store_process_args(int argc, char** argv);
const std::vector<std::string>& process_args();

}  // namespace velorin
