#include <sys/utsname.h>

#include <array>

#include <velmora/master.h>

#include "platform/runtime/text.h"

const char* KWGetOSDescription() {
  static const auto description = [] {
    std::array<char, 127> text{};
    utsname system{};
    kwrt::CopyText(uname(&system) == 0
                       ? kwrt::Format("%s %s %s (%s)", system.sysname, system.release,
                                      system.version, system.machine)
                       : "Error retrieving OS revision",
                   text.data(), text.size());
    return text;
  }();
  return description.data();
}
