// The exported functions of the protocol directory.

#include <velmora/protocol_dir.h>

#include "netif/classify/packet_classifier.h"
#include "netif/directory/directory.h"
#include "netif/directory/entry.h"
#include "netif/directory/users.h"

namespace {

using velmora::CPacketClassifier;
using velmora::CPDirUsers;

velmora::ProtocolDirectory& Directory() { return velmora::ProtocolDirectory::GetInstance(); }

int SetConfiguration(PDIR_ENTRY_T* entry, int PDIR_ENTRY_T::*field, int value) {
  if (entry == nullptr) return 0;
  if ((entry->*field == PDIR_CFG_NOT_SUPPORTED) != (value == PDIR_CFG_NOT_SUPPORTED)) return 0;
  entry->*field = value;
  CPDirUsers::GetInstance().OnChange(PDIR_USER_CONFIGURED, entry);
  return 1;
}

int SetStatus(PDIR_ENTRY_T* entry, signed char status, PDIR_USER_CHANGE_T change) {
  if (entry == nullptr) return 0;
  entry->status = status;
  CPDirUsers::GetInstance().OnChange(change, entry);
  return 1;
}

}  // namespace

CProtocolDir* KWPDirGetTable() { return &Directory(); }

int KWPDirGetProtoCount() { return Directory().ProtoCount(); }

int KWPDirGetNlCount() { return Directory().NlCount(); }

int KWPDirGetHighestIndex() { return Directory().HighestIndex(); }

PDIR_ENTRY_T* KWPDirFindProto(int localIndex) { return Directory().FindProto(localIndex); }

PDIR_ENTRY_T* KWPDirFindNetProto(unsigned nlIndex) { return Directory().FindNetProto(nlIndex); }

PDIR_ENTRY_T* KWPDirFindFirstNetProto(int localIndex) {
  return Directory().FindFirstNetProto(localIndex);
}

PDIR_ENTRY_T* KWPDirFindAppProto(unsigned nlIndex, int alIndex) {
  return Directory().FindAppProto(nlIndex, alIndex);
}

PDIR_ENTRY_T* KWPDirFindNextAppProto(unsigned nlIndex, int localIndex) {
  return Directory().FindNextAppProto(nlIndex, localIndex);
}

int KWPDirSetDescr(PDIR_ENTRY_T* entry, const char* text) {
  if (entry == nullptr || text == nullptr) return 0;
  velmora::SetDescription(*entry, text);
  return 1;
}

int KWPDirSetOwner(PDIR_ENTRY_T* entry, const char* text) {
  if (entry == nullptr || text == nullptr) return 0;
  velmora::SetText(entry->owner, text);
  return 1;
}

int KWPDirSetAddressMapCfg(PDIR_ENTRY_T* entry, int value) {
  return SetConfiguration(entry, &PDIR_ENTRY_T::addressMapConfig, value);
}

int KWPDirSetHostCfg(PDIR_ENTRY_T* entry, int value) {
  return SetConfiguration(entry, &PDIR_ENTRY_T::hostConfig, value);
}

int KWPDirSetMatrixCfg(PDIR_ENTRY_T* entry, int value) {
  return SetConfiguration(entry, &PDIR_ENTRY_T::matrixConfig, value);
}

int KWPDirActivate(PDIR_ENTRY_T* entry) {
  return SetStatus(entry, PDIR_STATUS_ACTIVE, PDIR_USER_ADDED);
}

int KWPDirDeactivate(PDIR_ENTRY_T* entry) {
  return SetStatus(entry, PDIR_STATUS_NOT_IN_SERVICE, PDIR_USER_REMOVED);
}

PDIR_ENTRY_T* KWPDirCreateProto(const unsigned* arcs, int count) {
  if (arcs == nullptr || count < 0) return nullptr;
  return CPacketClassifier::GetInstance().AddProtocol({arcs, static_cast<size_t>(count)}, nullptr);
}

int KWPDirRemoveProto(const unsigned char* id, int length) {
  if (id == nullptr || length < 0) return 0;
  return CPacketClassifier::GetInstance().RemoveProtocol({id, static_cast<size_t>(length)});
}

int KWPDirDelete(PDIR_ENTRY_T* entry) {
  if (entry == nullptr) return 0;
  const bool was_visible = Directory().Deregister(*entry);
  CPacketClassifier::GetInstance().RemoveProtocol(velmora::ProtocolIndex(*entry).Octets());
  return was_visible;
}

int KWPDirRegisterUser(PDIR_USER_CALLBACK_T callback, void* context) {
  return callback != nullptr ? CPDirUsers::GetInstance().AddUser(callback, context) : 0;
}

int KWPDirDeregisterUser(int handle) { return CPDirUsers::GetInstance().RemoveUser(handle); }
