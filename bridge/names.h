// Literal names that the page scripts and the host share. They are defined once, in
// bridge/names.json; the build writes them out for C++ (bridge_names.h) and for the page scripts.
#pragma once

#include "bridge_names.h"
