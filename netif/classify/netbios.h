// NetBIOS over LLC, whose leaves are commands.
#pragma once

#include <list>

#include "netif/classify/classifier.h"

namespace velmora {

/// A command that carries data. Its leaves are the three octets that follow the first.
class CNbChildClassifier final : public CClassifier {
 public:
  CNbChildClassifier(ClassifierContext& context, PDIR_ENTRY_T& netbios, CPDirEntry& wildcard)
      : CClassifier(context, netbios, wildcard.protocol, wildcard) {}
  void Classify(KW_PACKET_T& packet, size_t offset) override;
};

class CNetBiosClassifier final : public CClassifier {
 public:
  CNetBiosClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  // The commands are in the directory and take leaves there, but no frame is handed to them.
  std::list<CPDirEntry> command_wildcards_;
  std::list<CNbChildClassifier> commands_;
};

}  // namespace velmora
