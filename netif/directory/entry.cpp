#include "netif/directory/entry.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "netif/directory/directory.h"

namespace velmora {
namespace {

void AppendLayer(std::vector<uint8_t>& identifier, uint32_t number) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    identifier.push_back(static_cast<uint8_t>(number >> shift));
  }
}

PDIR_PTYPE_T KindAbove(PDIR_PTYPE_T parent) {
  if (parent == PDIR_PTYPE_BASE) return PDIR_PTYPE_ABOVE_BASE;
  if (parent == PDIR_PTYPE_ABOVE_BASE || parent == PDIR_PTYPE_OTHER) return PDIR_PTYPE_OTHER;
  return IsNetworkLayer(parent) ? PDIR_PTYPE_TRANSPORT : PDIR_PTYPE_APPLICATION;
}

/// Addresses are mapped at the network layer, and hosts are counted from there upwards.
void SetConfiguration(PDIR_ENTRY_T& entry, bool above_network_layer) {
  const auto support = [](bool on) { return on ? PDIR_CFG_SUPPORTED_ON : PDIR_CFG_NOT_SUPPORTED; };
  const bool network_layer = IsNetworkLayer(entry.ptype);
  if (network_layer) entry.type |= PDIR_TYPE_ADDRESS_RECOGNITION;
  entry.addressMapConfig = support(network_layer);
  entry.hostConfig = entry.matrixConfig = support(network_layer || above_network_layer);
}

}  // namespace

bool LiesAbove(const PDIR_ENTRY_T& entry, const PDIR_ENTRY_T& lower) {
  const kwrt::Bytes prefix = ProtocolIndex(lower).Identifier();
  return entry.layers > lower.layers &&
         std::equal(prefix.begin(), prefix.end(), ProtocolIndex(entry).Identifier().begin());
}

void SetText(char*& field, std::string_view text) {
  auto* const copy = static_cast<char*>(KWMalloc(static_cast<unsigned>(text.size() + 1)));
  *std::copy(text.begin(), text.end(), copy) = '\0';
  KWFree(std::exchange(field, copy));
}

void SetDescription(PDIR_ENTRY_T& entry, std::string_view description) {
  SetText(entry.descr, description);
  const std::string_view stored = entry.descr;
  SetText(entry.shortName, stored.substr(stored.rfind('.') + 1));
}

CPDirEntry::CPDirEntry()
    : PDIR_ENTRY_T{.status = PDIR_STATUS_ACTIVE, .nlIndex = PDIR_NO_GROUP, .alIndex = -1} {
  SetText(owner, "monitor");
}

CPDirEntry::CPDirEntry(PDIR_ENTRY_T& above, uint32_t number, kwrt::Bytes parameters,
                       std::string_view name, PDIR_ENTRY_T* counterpart, PDIR_PTYPE_T kind)
    : CPDirEntry() {
  const ProtocolIndex lower(above);
  std::vector<uint8_t> identifier(lower.Identifier().begin(), lower.Identifier().end());
  AppendLayer(identifier, number);
  SetIndex(identifier, parameters);

  const bool any_base_layer = above.layers == 1 && lower.IsWildcard();
  SetText(descr, std::string(any_base_layer ? "wildcard" : above.descr) + "." + std::string(name));
  SetText(shortName, name);
  ptype = kind != 0 ? kind : KindAbove(above.ptype);
  SetConfiguration(*this, above.hostConfig == PDIR_CFG_SUPPORTED_ON);
  protocol = number;
  addrLen = counterpart != nullptr ? counterpart->addrLen : 0;
  nlIndex = above.nlIndex;
  parent = &above;
  wildcard = counterpart;
}

CPDirEntry::CPDirEntry(const WildcardTemplate& shape) : CPDirEntry() {
  std::vector<uint8_t> identifier;
  for (const uint32_t number : shape.identifier) {
    if (number != 0) AppendLayer(identifier, number);
  }
  SetIndex(identifier, {});

  SetDescription(*this, shape.description);
  type = shape.type;
  ptype = shape.ptype;
  SetConfiguration(*this, ptype == PDIR_PTYPE_TRANSPORT);
  protocol = shape.protocol;
  addrLen = shape.address_length;
  preInit = builtin = 1;
}

CPDirEntry::CPDirEntry(PDIR_ENTRY_T* counterpart) : PDIR_ENTRY_T(*counterpart) {
  descr = owner = shortName = nullptr;
  SetText(descr, counterpart->descr);
  SetText(owner, counterpart->owner);
  SetText(shortName, counterpart->shortName);
  const ProtocolIndex original(*counterpart);
  SetIndex(original.Identifier(), original.Parameters());
  id[1] = 0;
  protocol &= ~PDIR_WILDCARD_FLAG;
  parent = nullptr;
  wildcard = counterpart;
}

CPDirEntry::~CPDirEntry() {
  KWFree(id);
  KWFree(descr);
  KWFree(owner);
  KWFree(shortName);
}

bool CPDirEntry::Register() { return ProtocolDirectory::GetInstance().Register(*this); }

void CPDirEntry::SetIndex(kwrt::Bytes identifier, kwrt::Bytes parameters) {
  const size_t count = identifier.size() / kOctetsPerLayer;
  layers = static_cast<int>(count);
  id = static_cast<unsigned char*>(KWMalloc(static_cast<unsigned>(IndexLength(count))));
  unsigned char* at = id;
  *at++ = static_cast<unsigned char>(identifier.size());
  at = std::copy(identifier.begin(), identifier.end(), at);
  *at++ = static_cast<unsigned char>(count);
  for (size_t i = 0; i < count; ++i) at[i] = parameters.empty() ? 0 : parameters[i];
}

}  // namespace velmora
