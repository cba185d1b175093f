/*
 * Carries out an SNMP Set as a whole or not at all. OnPdu first asks for write access to each
 * name, then tests whether the response would fit, and only then runs a Transaction over the
 * varbinds. The transaction reads the old values, checks the wanted ones against the registry and
 * applies them in three phases. When a phase fails, the old values go back to the items touched so
 * far. The first error goes into the message with its position, while an snmp::Exception leaves
 * the request without a response.
 */
#include "snmp/processors/set.h"

#include <vector>

#include <velmora/snmp/exception.h>

#include "foundation/records.h"
#include "foundation/translator.h"

namespace velmora {
namespace {

using snmp::ErrorStatus;

constexpr int kIpAddressLength = 4;

/// One varbind of a Set, and what the checking pass has learnt about it.
struct SQueriedObject {
  ScopedVarBind wanted;
  ScopedVarBind old;
  const CMibVar* object = nullptr;
  int granted = KW_MIBACCESS_INVALID;
};

// Needs item.object, item.old and item.granted as Query left them, so it must not run before that
// pass. An old value of type KW_ASN_NOSUCHINSTANCE is what marks a creation; with any other type
// only the object's own access counts.
ErrorStatus CheckSetAccess(const SQueriedObject& item) {
  const CMibVar& object = *item.object;
  if (!object.IsRegistered()) return ErrorStatus::kNoAccess;
  if (item.old.value.type != KW_ASN_NOSUCHINSTANCE) {
    return IsWritable(object.access) ? ErrorStatus::kNoError : ErrorStatus::kNotWritable;
  }
  // A name no longer than the object's own has no instance arcs, so there is nothing to create.
  // For an object of 10 arcs the wanted name needs at least 11.
  const bool names_instance = item.wanted.oid.len > object.oid.len;
  if (object.access != KW_MIBACCESS_RCREATE || !names_instance) return ErrorStatus::kNoCreation;
  return item.granted == KW_MIBACCESS_RCREATE ? ErrorStatus::kNoError : ErrorStatus::kNotWritable;
}

/// Bounds that are both 0 admit anything.
template <typename Number>
ErrorStatus CheckBounds(Number value, Number min, Number max, ErrorStatus otherwise) {
  const bool admitted = (min == 0 && max == 0) || (min <= value && value <= max);
  return admitted ? ErrorStatus::kNoError : otherwise;
}

bool IsException(const KW_ASNVALUE_T& value) {
  return value.type == KW_ASN_NOSUCHOBJECT || value.type == KW_ASN_NOSUCHINSTANCE ||
         value.type == KW_ASN_ENDOFMIBVIEW;
}

ErrorStatus CheckSetValue(const KW_ASNVALUE_T& wanted, const SMibVarReg& row) {
  // An exception is no object's value, whatever the row admits (RFC 3416, 4.2.5).
  if (IsException(wanted)) return ErrorStatus::kWrongType;
  if (row.type == KW_ASN_ANY) return ErrorStatus::kNoError;
  if (wanted.type != row.type) return ErrorStatus::kWrongType;
  switch (row.type) {
    case KW_ASN_INTEGER:
      return CheckBounds(wanted.value.integer, row.min, row.max, ErrorStatus::kWrongValue);
    case KW_ASN_GAUGE32:
    case KW_ASN_TIMETICKS:
      // Naming the type converts the bounds to unsigned as well, so a gauge above 2147483647 is
      // compared by its size and not as a negative number.
      return CheckBounds<unsigned>(wanted.value.number, row.min, row.max, ErrorStatus::kWrongValue);
    case KW_ASN_BITSTRING:
    case KW_ASN_OCTETSTRING:
      return CheckBounds<unsigned>(wanted.value.string.len, row.minLength, row.maxLength,
                                   ErrorStatus::kWrongLength);
    case KW_ASN_IPADDRESS:
      // Both bounds are 4, so exactly four octets pass.
      return CheckBounds(wanted.value.string.len, kIpAddressLength, kIpAddressLength,
                         ErrorStatus::kWrongLength);
    case KW_ASN_OBJID:
      return ErrorStatus::kNoError;
    default:
      // A row type without a case above cannot be set, even by a value of that same type.
      return ErrorStatus::kGenErr;
  }
}

/// The passes of one Set. An error ends them, and goes into the message.
class Transaction {
 public:
  Transaction(CMib& registry, snmp::Message& message, CSnmpContext& context)
      : mib_(registry),
        hold_(registry.HoldObjects()),
        message_(message),
        context_(context),
        items_(message.VarBinds().size()) {
    for (size_t i = 0; i < items_.size(); ++i) {
      Translator::TranslateVarBind(items_[i].wanted, message.VarBinds()[i]);
    }
  }

  // The two checking passes come before any SetVar, so a failure there has nothing to undo. Once
  // the phases begin, a bad status and an exception both lead through Undo.
  void Run() {
    if (!Pass(KW_OPERATION_CHECK, &Transaction::Query)) return;
    if (!Pass(KW_OPERATION_CHECK, &Transaction::Check)) return;
    try {
      for (const int phase : {KW_OPERATION_PHASE1, KW_OPERATION_PHASE2, KW_OPERATION_PHASE3}) {
        // A phase goes over all the items before the next one starts: if item 3 refuses phase 1,
        // no item sees phase 2.
        if (!Pass(phase, &Transaction::Apply)) return Undo();
      }
    } catch (const snmp::Exception&) {
      Undo();
      throw;
    }
  }

 private:
  bool Pass(int operation, ErrorStatus (Transaction::*step)(SQueriedObject&)) {
    context_.operation = operation;
    for (size_t i = 0; i < items_.size(); ++i) {
      const ErrorStatus status = (this->*step)(items_[i]);
      if (status == ErrorStatus::kNoError) continue;
      // Error positions count from 1, so a failure of items_[2] is reported as 3.
      message_.SetError(status, static_cast<int32_t>(i + 1));
      return false;
    }
    return true;
  }

  ErrorStatus Query(SQueriedObject& item) {
    item.object = mib_.FindVar(item.wanted.oid);
    if (!item.object) {
      if (!mib_.KnowsCommunity(context_)) throw snmp::Exception(snmp::Exception::kBadCommunityName);
      return ErrorStatus::kNoAccess;
    }
    item.granted = CMib::GrantedAccess(*item.object, context_);

    // Only the name is copied. GetVar supplies the value, which Check reads to learn whether the
    // instance exists and Undo later writes back.
    KWObjidCopy(&item.old.oid, &item.wanted.oid);
    try {
      if (!mib_.GetVar(item.old, context_) || item.granted == KW_MIBACCESS_INVALID) {
        throw snmp::Exception(snmp::Exception::kBadCommunityName);
      }
    } catch (const CallbackFailure&) {
      return ErrorStatus::kGenErr;
    }
    if (!IsWritable(item.granted)) throw snmp::Exception(snmp::Exception::kBadCommunityUse);
    return ErrorStatus::kNoError;
  }

  ErrorStatus Check(SQueriedObject& item) {
    const ErrorStatus status = CheckSetAccess(item);
    if (status != ErrorStatus::kNoError) return status;
    return CheckSetValue(item.wanted.value, *item.object->reg);
  }

  ErrorStatus Apply(SQueriedObject& item) {
    const ErrorStatus status = mib_.SetVar(item.wanted, *item.object, context_);
    // Phase 1 accepts items in order, so touched_ counts a prefix of items_. With 3 items it is 3
    // after phase 1, and the limit keeps the later phases from raising it. If the third refuses
    // phase 1, it stays 2 and Undo covers the first two.
    if (status == ErrorStatus::kNoError && touched_ < items_.size()) ++touched_;
    return status;
  }

  // Ignores the returned statuses, so the message keeps the error of the phase that failed. For an
  // item that was being created, the old value has the type KW_ASN_NOSUCHINSTANCE.
  void Undo() {
    context_.operation = KW_OPERATION_UNDO;
    for (size_t i = 0; i < touched_; ++i) {
      try {
        mib_.SetVar(items_[i].old, *items_[i].object, context_);
      } catch (const snmp::Exception&) {
        // Like a status, it must not keep the others from being undone.
      }
    }
  }

  CMib& mib_;
  const ObjectMap::Hold hold_;
  snmp::Message& message_;
  CSnmpContext& context_;
  std::vector<SQueriedObject> items_;
  /// The items that have accepted the first phase, and so are owed an undo.
  size_t touched_ = 0;
};

/// An SNMPv3 manager may take less than it sends. It must not be told tooBig of a Set that was done
/// (RFC 3416, 4.2.5).
bool ResponseFits(snmp::Message& message) {
  if (message.GetVersion() != snmp::Version::kV3) return true;
  const unsigned budget = snmp::Message::MaxMessageSize();
  try {
    message.EncodeInc(budget, true);
    for (size_t i = 0; i < message.VarBinds().size(); ++i) message.EncodeInc(budget, false);
  } catch (const snmp::Exception& exception) {
    // Only an overflow means that the response is too big; other failures go on to the caller.
    if (exception.Code() != snmp::Exception::kBufferOverflow) throw;
    return false;
  }
  return true;
}

}  // namespace

bool CSnmpSet::OnPdu(snmp::Message& message) {
  CSnmpContext context(message);
  int32_t position = 0;
  for (const snmp::VarBind& vb : message.VarBinds()) {
    // True even on a refusal: Admit has already put the error into the message, which still has to
    // be sent.
    if (!Admit(vacm::kWrite, vb.name, context, message, ++position)) return true;
  }
  if (ResponseFits(message)) {
    Transaction(mib_, message, context).Run();
  } else {
    message.SetError(ErrorStatus::kTooBig, 0);
    message.VarBinds().clear();
  }
  return true;
}

}  // namespace velmora
