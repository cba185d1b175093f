// Names for ranges of ports, from pdesc.cfg.
#pragma once

#include <string>
#include <vector>

struct PROTDESC_NODE_T {
  int low;
  int high;
  std::string description;
};

/// Loaded once; from then on it may be read on any thread.
class CProtocolDesc {
 public:
  /// Reads `file`, or pdesc.cfg for null. What is wrong with it is logged and passed over.
  void Init(const char* file = nullptr);

  /// Never null, and valid as long as this object.
  const char* GetProtocolDesc(int low, int high) const;

 private:
  bool InitProtocolDescTree(const char* file);
  void AddNode(PROTDESC_NODE_T node);
  void SortNodes();

  std::vector<PROTDESC_NODE_T> nodes_;  // After Init: ascending, and no two overlap.
};
