#pragma once

#include "netif/classify/classifier.h"
#include "netif/classify/ip_fragment.h"
#include "netif/classify/transport.h"

namespace velmora {

class CIpClassifier final : public CClassifier {
 public:
  CIpClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  void ClassifyPayload(KW_PACKET_T& packet, uint8_t protocol, size_t payload);
  void ClassifyFragment(KW_PACKET_T& packet, const IpHeader& header, size_t payload);

  CIpFragment fragments_;
  CTcpClassifier tcp_;
  CUdpClassifier udp_;
};

}  // namespace velmora
