/*
 * Builds a Permission that names one command in its allow or deny list; the identifier is stored
 * as given, not derived from the command.
 */
#include "access/permission.h"

namespace velorin::access {

Permission Permission::allowing(std::string identifier, std::string command) {
    Permission p;
    p.identifier = std::move(identifier);
    p.allow.push_back(std::move(command));
    return p;
}

Permission Permission::denying(std::string identifier, std::string command) {
    Permission p;
    p.identifier = std::move(identifier);
    p.deny.push_back(std::move(command));
    return p;
}

}  // namespace velorin::access
