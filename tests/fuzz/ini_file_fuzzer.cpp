// Reads arbitrary bytes as init.cfg, and checks that saving and reading again changes nothing, and
// that a redirect made afterwards loses no key. Then takes the same bytes as the choices of a set
// of files, redirects and changes, whose every save must read back as memory holds it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "foundation/ini_file.h"
#include "platform/runtime/byte_reader.h"
#include "tests/support/agent.h"
#include "tests/support/ini_save_check.h"

namespace {

using velmora::CIniFile;

std::map<std::string, std::string> Entries(const CIniFile& ini) {
  std::map<std::string, std::string> entries;
  for (std::string key, value; ini.GetNextValue(key, value);) {
    entries[key] = value;
    ini.ValueOr(key, 0);
    ini.ValueOr(key, 0u);
    ini.ValueOr(key, false);
    ini.GetHexValue(key, value);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velmora::testing::Agent agent;
  agent.Create();

  // A redirection is opened and written, so none may lead out of the configuration directory.
  std::string text(kwrt::AsText({data, size}));
  std::erase(text, '/');
  std::filesystem::remove_all(agent.Path());
  agent.Write("init.cfg", text);
  agent.Write("other.cfg", "Other=1\nBack__file=init.cfg\n");

  CIniFile ini;
  ini.Rescan("init.cfg", false);
  ini.Rescan("init.cfg", true);
  const auto before = Entries(ini);
  if (ini.Save() && (!ini.Rescan("init.cfg", true) || Entries(ini) != before)) std::abort();

  // A redirect made now reads its file first, so that the next save loses no key.
  const auto kept = Entries(ini);
  if (ini.SetValue("Fuzz__file", "other.cfg") && ini.Save() && ini.Rescan("init.cfg", true)) {
    const auto after = Entries(ini);
    for (const auto& entry : kept) {
      if (!after.contains(entry.first)) std::abort();
    }
  }

  size_t next = 0;
  velmora::testing::IniSaveCheck check(
      agent, [&](unsigned count) { return next < size ? data[next++] % count : 0; });
  if (const std::string wrong = check.Run(); !wrong.empty()) {
    std::fprintf(stderr, "%s\n", wrong.c_str());
    std::abort();
  }
  return 0;
}
