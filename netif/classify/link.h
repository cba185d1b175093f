// The link layers: Ethernet II, IEEE 802.3, token ring, and the LLC and SNAP inside the last two.
#pragma once

#include "netif/classify/ip.h"
#include "netif/classify/netbios.h"
#include "netif/classify/vines.h"
#include "netif/classify/xns.h"

namespace velmora {

/// The network layers that a base layer tells apart by Ethernet type.
class EtherTypeClassifiers {
 public:
  EtherTypeClassifiers(ClassifierContext& context, PDIR_ENTRY_T& base);

  /// False when the type is none of them.
  bool Classify(KW_PACKET_T& packet, uint16_t type, size_t payload);

 private:
  CIdpClassifier idp_;
  CIpClassifier ip_;
  CIpxClassifier ipx_;
  CVipClassifier vines_;
};

class CSnapClassifier final : public CClassifier {
 public:
  explicit CSnapClassifier(ClassifierContext& context);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  EtherTypeClassifiers networks_;
};

/// In the directory, though frames with an organisation's own SNAP types count as snap.
class CVsnapClassifier final : public CClassifier {
 public:
  explicit CVsnapClassifier(ClassifierContext& context);
  void Classify(KW_PACKET_T& packet, size_t offset) override { Enter(packet, offset); }
};

class CLlcClassifier final : public CClassifier {
 public:
  explicit CLlcClassifier(ClassifierContext& context);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  CIpClassifier ip_;
  CIpxClassifier ipx_;
  CNetBiosClassifier netbios_;
  CSnapClassifier snap_;
  CVsnapClassifier vsnap_;
};

class CEtherClassifier final : public CClassifier {
 public:
  CEtherClassifier(ClassifierContext& context, CLlcClassifier& llc);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  CLlcClassifier& llc_;
  PDIR_ENTRY_T& wg_assigned_;
  EtherTypeClassifiers networks_;
  CIpxClassifier raw_ipx_;
};

/// Token ring is no layer of a path, which begins with llc or snap.
class CTrClassifier {
 public:
  explicit CTrClassifier(CLlcClassifier& llc) : llc_(llc) {}
  void Classify(KW_PACKET_T& packet, size_t offset);

 private:
  CLlcClassifier& llc_;
};

}  // namespace velmora
