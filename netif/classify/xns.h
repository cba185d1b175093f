// IDP of XNS, and IPX, which has the same header. Their leaves are packet types.
#pragma once

#include "netif/classify/classifier.h"
#include "netif/classify/protocols.h"

namespace velmora {

class XnsClassifier : public CClassifier {
 public:
  void Classify(KW_PACKET_T& packet, size_t offset) final;

 protected:
  using CClassifier::CClassifier;
};

class CIdpClassifier final : public XnsClassifier {
 public:
  CIdpClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol)
      : XnsClassifier(context, parent, protocol, m_pd_idp) {}
};

class CIpxClassifier final : public XnsClassifier {
 public:
  CIpxClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol)
      : XnsClassifier(context, parent, protocol, m_pd_ipx) {}
};

}  // namespace velmora
