#include "netif/classify/classifier.h"

#include <string>

namespace velmora {

CClassifier::CClassifier(ClassifierContext& context, const WildcardTemplate& shape)
    : entry_(&context.wildcards.Insert(shape)),
      leaves_(context.leaves.Register(entry_, context.wildcards.Insert(shape))) {
  SetText(entry_.wildcard->descr, std::string(shape.description) + "-wildcard");
}

CClassifier::CClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol,
                         const WildcardTemplate& shape)
    : CClassifier(context, parent, protocol, context.wildcards.Insert(shape)) {}

CClassifier::CClassifier(ClassifierContext& context, PDIR_ENTRY_T& parent, uint32_t protocol,
                         CPDirEntry& wildcard)
    : entry_(parent, protocol, {}, wildcard.shortName, &wildcard, wildcard.ptype),
      leaves_(context.leaves.Register(entry_, wildcard)) {
  // The encapsulation built last decides, which is why Ethernet is built after LLC: the wildcard
  // identifiers of the network layers begin with that of ether2.
  wildcard.parent = parent.wildcard;
}

}  // namespace velmora
