#include "netif/protocol_desc.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/protocol_dir.h>

#include "platform/runtime/file.h"
#include "platform/runtime/text.h"

namespace {

constexpr int kMaxNodes = 5000;
constexpr int kLineSize = 256;
constexpr int kHighestPort = 65535;

/// Takes a field, and the blanks and tabs after it, off the line.
std::string_view TakeField(std::string_view& line) {
  const std::string_view field = line.substr(0, line.find_first_of(" \t"));
  line.remove_prefix(std::min(line.find_first_not_of(" \t", field.size()), line.size()));
  return field;
}

/// False for an invalid line. A comment is valid and gives no node.
bool AddProtocolDescription(std::string_view line, std::optional<PROTDESC_NODE_T>& node) {
  const std::string_view first = TakeField(line);
  if (first == "#") return true;
  const int low = kwrt::LeadingInt(first).value_or(0);
  const int high = kwrt::LeadingInt(TakeField(line)).value_or(0);
  const std::string_view description = line.substr(0, line.find('\n'));
  if (low < 1 || low > high || high > kHighestPort || description.empty()) return false;
  node = {low, high, std::string(description)};
  return true;
}

}  // namespace

void CProtocolDesc::Init(const char* file) {
  nodes_.clear();
  if (!InitProtocolDescTree(file != nullptr ? file : "pdesc.cfg")) {
    KWError(KW_LOG_INFO, L"An error occured while processing the protocol definition file.");
  }
  SortNodes();
}

bool CProtocolDesc::InitProtocolDescTree(const char* file) {
  const kwrt::UniqueFile stream(velmora::master->OpenConfigFile(file, "r"));
  if (!stream) {
    KWLog(KW_LOG_WARNING,
          "WARNING: Failed to open protocol defintion file \"%s\" - Protocol definitions will not "
          "be defined.",
          file);
    return false;
  }
  for (int number = 1;; ++number) {
    char line[kLineSize];
    if (std::fgets(line, sizeof line, stream.get()) == nullptr) {
      if (std::ferror(stream.get()) == 0) return true;
      KWLog(KW_LOG_INFO, "Protocol description file error at line: %d (%s)", number, file);
      return false;
    }
    std::optional<PROTDESC_NODE_T> node;
    if (!AddProtocolDescription(line, node)) {
      KWLog(KW_LOG_INFO, "Invalid protocol description at line %d (%s)", number, file);
    }
    if (node) AddNode(*node);
    // A file that stops in the middle of anything but a description may have been cut short.
    if (std::feof(stream.get()) != 0) return node.has_value();
  }
}

void CProtocolDesc::AddNode(PROTDESC_NODE_T node) {
  if (nodes_.size() < kMaxNodes) return nodes_.push_back(std::move(node));
  KWLog(KW_LOG_INFO, "Protocol description file has too many nodes - maximum is %d.", kMaxNodes);
}

void CProtocolDesc::SortNodes() {
  std::stable_sort(nodes_.begin(), nodes_.end(),
                   [](const auto& a, const auto& b) { return a.low < b.low; });
  std::vector<PROTDESC_NODE_T> accepted;
  for (PROTDESC_NODE_T& node : nodes_) {
    if (accepted.empty() || node.low > accepted.back().high) {
      accepted.push_back(std::move(node));
    } else {
      KWLog(KW_LOG_INFO, "Invalid Protocol description: %d %d %s (duplicate port)", node.low,
            node.high, node.description.c_str());
    }
  }
  nodes_ = std::move(accepted);
}

const char* CProtocolDesc::GetProtocolDesc(int low, int high) const {
  if (low > high) return "Invalid port range";
  if (low == 0 && high == kHighestPort) return "All Protocols";
  const auto node = std::partition_point(nodes_.begin(), nodes_.end(),
                                         [low](const auto& other) { return other.low < low; });
  if (node == nodes_.end() || node->low != low || node->high != high) return "Undefined Protocol";
  return node->description.c_str();
}

const char* KWGetProtocolDesc(int low, int high) {
  if (velmora::master == nullptr) return CProtocolDesc().GetProtocolDesc(low, high);
  return velmora::master->GetProtocolDesc().GetProtocolDesc(low, high);
}
