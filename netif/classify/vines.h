// VINES IP and its two transports, whose leaves are ports.
#pragma once

#include "netif/classify/classifier.h"

namespace velmora {

class CIpcClassifier final : public CClassifier {
 public:
  CIpcClassifier(ClassifierContext& context, PDIR_ENTRY_T& vines);
  void Classify(KW_PACKET_T& packet, size_t offset) override;
};

class CSppClassifier final : public CClassifier {
 public:
  CSppClassifier(ClassifierContext& context, PDIR_ENTRY_T& vines);
  void Classify(KW_PACKET_T& packet, size_t offset) override;
};

class CVipClassifier final : public CClassifier {
 public:
  CVipClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol);
  void Classify(KW_PACKET_T& packet, size_t offset) override;

 private:
  CIpcClassifier ipc_;
  CSppClassifier spp_;
};

}  // namespace velmora
