// The communities as lines of the configuration script.
#pragma once

#include <string>

#include "mib/mib_module.h"

namespace velmora {

/// Fills the template, which modules copy when they register.
std::string DefaultCommunityLines(const CMibModule& pattern);

/// Takes modules that have just copied the template to the communities that they have now.
std::string SpecificCommunityLines(const CMibModuleList& modules);

}  // namespace velmora
