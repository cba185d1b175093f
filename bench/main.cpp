// Prints the table of the README. Usage: velmora-bench [throughput|replay|footprint]

#include <cstdio>
#include <exception>
#include <string_view>

#include "bench/figures.h"

namespace {

using namespace velmora::bench;

constexpr struct {
  std::string_view name;
  Figures (*measure)();
} kGroups[] = {
    {"throughput", MeasureThroughput}, {"replay", MeasureReplay}, {"footprint", MeasureFootprint}};

}  // namespace

int main(int argc, char** argv) try {
  bool all_hold = true;
  std::puts("| work | goal | measured |\n|---|---|---|");
  for (const auto& group : kGroups) {
    if (argc > 1 && group.name != argv[1]) continue;
    for (const Figure& figure : group.measure()) {
      std::printf("| %s | %s | %s%s |\n", figure.work.c_str(), figure.goal.c_str(),
                  figure.measured.c_str(), figure.holds ? "" : " **missed**");
      all_hold = all_hold && figure.holds;
    }
    std::fflush(stdout);
  }
  return all_hold ? 0 : 1;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "velmora-bench: %s\n", failure.what());
  return 2;
}
