#include <filesystem>
#include <stdexcept>
#include <thread>

#include "bench/figures.h"
#include "bench/load.h"
#include "bench/requests.h"
#include "platform/runtime/file.h"
#include "platform/runtime/text.h"
#include "tests/support/agent.h"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kWarmUp = 1'000'000;
constexpr uint64_t kRequests = 10'000'000;
constexpr std::chrono::minutes kLongestLoad{10};
constexpr std::chrono::seconds kIdleTime{20};
constexpr int kMostKilobytes = 12'000'000 / 1024;

int StatusField(const fs::path& process, std::string_view name) {
  const std::string status = kwrt::ReadFile(process / "status").value();
  return kwrt::LeadingInt(status.substr(status.find(name) + name.size())).value();
}

// A thread that wakes goes to sleep again, which the kernel counts.
int Sleeps(const fs::path& process) {
  int sleeps = 0;
  for (const auto& thread : fs::directory_iterator(process / "task")) {
    sleeps += StatusField(thread, "\nvoluntary_ctxt_switches:");
  }
  return sleeps;
}

Figure Memory(const fs::path& process, uint16_t port) {
  const snmp::Message get = Get(snmp::ObjectId(".1.3.6.1.2.1.1.5.0"));
  const auto kilobytes_after = [&](uint64_t requests) {
    const LoadResult result = RunLoad({port, {get.Encode()}, 32}, kLongestLoad, requests);
    CheckAnswer(get, result.last_answer, 1);
    if (result.answered < requests) throw std::runtime_error("the load did not end in time");
    return StatusField(process, "VmRSS:");
  };
  const int before = kilobytes_after(kWarmUp);
  const int after = kilobytes_after(kRequests);
  return {"resident memory with the example module",
          "at most 12 MB; no growth over ten million requests",
          kwrt::Format("%.1f MB, grown by %d KB", after * 1024 / 1e6, after - before),
          after <= kMostKilobytes && after <= before};
}

Figure Idle(const fs::path& process) {
  std::this_thread::sleep_for(std::chrono::seconds(1));  // The last request's threads settle.
  const int before = Sleeps(process);
  std::this_thread::sleep_for(kIdleTime);
  const int wake_ups = Sleeps(process) - before;
  return {"idle, with no timers or console", "no wake-ups",
          kwrt::Format("%d in %jd seconds", wake_ups, intmax_t{kIdleTime.count()}), wake_ups == 0};
}

}  // namespace

Figures MeasureFootprint() {
  testing::Daemon agent;
  fs::copy(testing::SourceFile("examples/config"), agent.Path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The example's own script would bind its fixed port.
  agent.Write("agent.cfg", "community set default public ro\nsubagent load system\n");
  agent.Start();
  const fs::path process = "/proc/" + std::to_string(agent.Child().Pid());
  return {Memory(process, agent.Port()), Idle(process)};
}

}  // namespace velmora::bench
