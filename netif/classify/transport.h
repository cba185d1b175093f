// TCP and UDP, whose leaves are ports.
#pragma once

#include "netif/classify/classifier.h"
#include "netif/classify/rpc.h"

namespace velmora {

class TransportClassifier : public CClassifier {
 protected:
  TransportClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip, const WildcardTemplate& shape,
                      const WildcardTemplate& rpc_shape);

  void ClassifyPorts(KW_PACKET_T& packet, uint16_t source, uint16_t destination, size_t payload);

 private:
  const CPortMapper& port_mapper_;
  CRpcClassifier rpc_;
};

class CTcpClassifier final : public TransportClassifier {
 public:
  CTcpClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip);
  void Classify(KW_PACKET_T& packet, size_t offset) override;
};

class CUdpClassifier final : public TransportClassifier {
 public:
  CUdpClassifier(ClassifierContext& context, PDIR_ENTRY_T& ip);
  void Classify(KW_PACKET_T& packet, size_t offset) override;
};

}  // namespace velmora
