/*
 * Keeps one process-wide copy of the arguments.
 */
#include "program/process_args.h"

namespace velorin {
namespace {
std::vector<std::string>& storage() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void store_process_args(int argc, char** argv) {
    // A repeated call replaces the list; an `argc` of zero or less empties it.
    storage().assign(argv, argv + (argc > 0 ? argc : 0));
}

const std::vector<std::string>& process_args() { return storage(); }

}  // namespace velorin
