// The registry's way from a request to the callbacks of modules.

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include <velmora/log.h>
#include <velmora/master_agent.h>
#include <velmora/snmp/exception.h>

#include "foundation/records.h"
#include "mib/registry.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

constexpr char kHiddenValue[] = "**********";
constexpr size_t kLoggedLocationSize = 512;

bool IsInternal(const KW_QUERY_CONTEXT_T& context) {
  constexpr std::string_view zeroip("\0\0\0\0", 4);
  const std::string_view source = Octets(context.sourceAddr);
  return source.size() < zeroip.size() || source.starts_with(zeroip);
}

bool IsReadable(const CMibVar& object, const KW_QUERY_CONTEXT_T& context) {
  return object.access != KW_MIBACCESS_NOACCESS &&
         (object.access != KW_MIBACCESS_INDEX || IsInternal(context));
}

/// What a Set reads goes to the undo pass and never into a response, so it is read as it is.
bool HidesValue(const SMibVarReg& row, const KW_QUERY_CONTEXT_T& context) {
  return row.type == KW_ASN_OCTETSTRING && row.min == KW_MIB_SECRET && !IsInternal(context) &&
         context.operation != KW_OPERATION_CHECK;
}

const char* CommunityOf(const KW_QUERY_CONTEXT_T& context) {
  return context.community ? context.community : "";
}

void SetEmptyValue(KW_VARBIND_T& vb, int type) {
  KWVarBindFreeValue(&vb);
  KWVarBindSetType(&vb, type);
}

/// A callback may lend its own octets, which can change or go away with its library.
void CopyLentOctets(KW_ASNVALUE_T& value) {
  KW_OCTETSTRING_T& string = value.value.string;
  if (HoldsOctets(value.type) && !string.allocated && string.len > 0) {
    KWOctetStringSetN(&string, string.data, string.len);
  }
}

}  // namespace

/// Calls `callback` on behalf of the object's module. The caller holds the objects, and finds the
/// row and the module gone afterwards when the callback has deregistered them.
template <typename Callback>
void CMib::Call(const char* operation, KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context,
                const CMibVar& object, Callback callback) {
  context.reg = object.reg;
  context.object = object.oid;
  const ActiveModule running(object.module->Owner());
  location_.Enter(operation, vb.oid, object.oid);
  if (log_callbacks_) KWLog(KW_LOG_DEBUG, "Before: %s", LoggedLocation().c_str());
  const auto leave = [&] {
    if (log_callbacks_) KWLog(KW_LOG_DEBUG, "After : %s", LoggedLocation().c_str());
    location_.Leave();
    CopyLentOctets(vb.value);
  };
  const auto fail = [&](const char* reason) {
    KWLog(KW_LOG_WARNING, "%s failed: %s", LoggedLocation().c_str(), reason);
    leave();
    throw CallbackFailure();
  };

  // What the module threw is made of its code, so it must end before `running` closes the library.
  try {
    callback(*object.reg);
  } catch (const snmp::Exception& exception) {
    leave();
    throw snmp::Exception(exception.Code());
  } catch (const std::exception& exception) {
    fail(exception.what());
  } catch (...) {
    fail("unknown exception");
  }
  leave();
}

const CMibVar* CMib::FindVar(const KW_OBJID_T& name) {
  const CMibVar* object = objects_.Covering(name);
  return object && object->access != KW_MIBACCESS_NOACCESS ? object : nullptr;
}

int CMib::GrantedAccess(const CMibVar& object, const KW_QUERY_CONTEXT_T& context) {
  if (!context.community && (context.securityName || IsInternal(context))) {
    return KW_MIBACCESS_RCREATE;
  }
  return object.module->CheckCommunity(CommunityOf(context));
}

bool CMib::KnowsCommunity(const KW_QUERY_CONTEXT_T& context) const {
  if (!context.community && (context.securityName || IsInternal(context))) return true;
  return std::ranges::any_of(modules_.All(), [&](const CMibModule* module) {
    return module->CheckCommunity(CommunityOf(context)) != KW_MIBACCESS_INVALID;
  });
}

bool CMib::GetVar(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
  const auto hold = HoldObjects();
  const CMibVar* object = FindVar(vb.oid);
  if (!object || !IsReadable(*object, context)) {
    SetEmptyValue(vb, KW_ASN_NOSUCHOBJECT);
    return KnowsCommunity(context);
  }
  // The object's own name is no instance, but it shows that the object exists: so its module
  // decides who may learn that, as for the instances.
  Answer answer = Answer::kNone;
  if (vb.oid.len > object->oid.len) {
    answer = GetInstance(vb, context, *object, Read::kGet);
  } else if (GrantedAccess(*object, context) == KW_MIBACCESS_INVALID) {
    answer = Answer::kRefused;
  }
  if (answer == Answer::kRefused) {
    KWLog(KW_LOG_DEBUG, "Bad community string %s (querying object %s in module %s)",
          kwrt::Printable(CommunityOf(context)).c_str(), RowName(*object->reg),
          object->module->Name().c_str());
    return false;
  }
  if (answer == Answer::kNone) SetEmptyValue(vb, KW_ASN_NOSUCHINSTANCE);
  return true;
}

bool CMib::GetNextVar(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context) {
  const auto hold = HoldObjects();
  std::vector<unsigned> request = std::move(spare_arcs_);
  request.assign(vb.oid.ids, vb.oid.ids + vb.oid.len);

  const CMibVar* object = objects_.Covering(vb.oid);
  bool inside = object != nullptr;
  if (!inside) object = objects_.After(vb.oid);

  Answer answer = Answer::kNone;
  for (; object; object = objects_.Next(*object), inside = false) {
    if (!IsReadable(*object, context)) continue;
    context.getNext = inside ? 0 : 1;
    answer = GetInstance(vb, context, *object, Read::kGetNext);
    // An answer that does not advance would keep every walk, ours included, going for ever.
    if (answer == Answer::kValue &&
        (vb.value.type == KW_ASN_ENDOFMIBVIEW || !ArcsBefore(request, Arcs(vb.oid)))) {
      answer = Answer::kNone;
    }
    if (answer != Answer::kNone) break;
    if (!SameArcs(request, Arcs(vb.oid))) {
      KWObjidSet(&vb.oid, request.data(), request.size());
    }
  }
  if (answer != Answer::kValue) SetEmptyValue(vb, KW_ASN_ENDOFMIBVIEW);
  spare_arcs_ = std::move(request);
  // A module that answered nothing has still admitted the community; without one, none has.
  return answer == Answer::kValue || (answer == Answer::kNone && KnowsCommunity(context));
}

CMib::Answer CMib::GetInstance(KW_VARBIND_T& vb, KW_QUERY_CONTEXT_T& context, const CMibVar& object,
                               Read read) {
  context.access = GrantedAccess(object, context);
  if (context.access == KW_MIBACCESS_INVALID) return Answer::kRefused;

  const bool hidden = HidesValue(*object.reg, context);
  SetEmptyValue(vb, object.reg->type);
  int found = 0;
  Call(read == Read::kGet ? "GET" : "GETNEXT", vb, context, object, [&](const SMibVarReg& row) {
    found = read == Read::kGet ? row.get(&vb, &context, &row) : row.getNext(&vb, &context);
  });
  if (!found) return Answer::kNone;

  if (hidden && vb.value.type == KW_ASN_OCTETSTRING && vb.value.value.string.len > 0) {
    KWOctetStringSet(&vb.value.value.string, kHiddenValue);
  }
  return Answer::kValue;
}

snmp::ErrorStatus CMib::SetVar(KW_VARBIND_T& vb, const CMibVar& object,
                               KW_QUERY_CONTEXT_T& context) {
  if (!object.IsRegistered()) return snmp::ErrorStatus::kGenErr;
  if (!object.reg->set) return snmp::ErrorStatus::kNotWritable;

  context.access = object.access;
  int status = 0;
  try {
    Call("SET", vb, context, object,
         [&](const SMibVarReg& row) { row.set(&vb, &context, &status, &row); });
  } catch (const CallbackFailure&) {
    return snmp::ErrorStatus::kGenErr;
  }
  return static_cast<snmp::ErrorStatus>(status);
}

bool CMib::Locate(char* buffer, int size) const {
  const std::string text = location_.Describe();
  // The last byte of the buffer stays unused.
  if (size >= 2) kwrt::CopyText(text.empty() ? "idle" : text, buffer, size - 1);
  return !text.empty();
}

std::string CMib::LoggedLocation() const {
  char text[kLoggedLocationSize];
  return Locate(text, sizeof text) ? text : "unknown location";
}

}  // namespace velmora
