/*
 * Implements the `snmp` console commands as internal requests to the MIB. Each handler parses its
 * words, reads or writes through the KWMib calls and prints the outcome. Walk, copy, match and the
 * subtree form of set share SubtreeWalk, and both writing commands go through Set, which folds a
 * failed call into an error status. Get, set and match also leave a result in the console value
 * `?`. RequestCommands ties the handlers to their names and help texts.
 */
#include "snmp/request_commands.h"

#include <array>
#include <chrono>
#include <deque>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include <velmora/console.h>
#include <velmora/master_agent.h>
#include <velmora/mib.h>
#include <velmora/snmp/protocol.h>

#include "console/console.h"
#include "foundation/objid.h"
#include "foundation/records.h"
#include "platform/mox/mox.h"
#include "platform/runtime/owned.h"
#include "platform/runtime/text.h"

namespace velmora {
namespace {

// Plain ints, because KWMibSet reports its status through an int and the commands print it as a
// number.
constexpr int kNoError = static_cast<int>(snmp::ErrorStatus::kNoError);
constexpr int kNoSuchName = static_cast<int>(snmp::ErrorStatus::kNoSuchName);
constexpr int kGenErr = static_cast<int>(snmp::ErrorStatus::kGenErr);
constexpr int kNoCreation = static_cast<int>(snmp::ErrorStatus::kNoCreation);

constexpr int kTextSize = 4096;

// What one `snmp match` may spend on matching. The agent answers nobody meanwhile.
constexpr std::chrono::seconds kMatchBudget{2};

// Indexed by MoxError.
constexpr const char* errstrings[] = {
    "Success",
    "Expression requires too much memory",
    "Invalid character range",
    "Invalid escape sequence",
    "Invalid character class",
    "Incomplete escape sequence",
    "Unmatched closing parenthesis",
    "Postfix operator does not follow an expression",
    "Bound value too large",
    "Invalid character in bound",
    "Bound minimum is greater than the maximum",
    "Bound is empty",
    "Empty subexpression not allowed",
    "Unclosed parentheses",
    "Unclosed character set",
    "Unclosed bound",
};
// The table has 16 texts, so kUnclosedBound must be 15. A code added before it without a text of
// its own fails to compile here, and does not shift the messages.
static_assert(std::size(errstrings) == static_cast<size_t>(MoxError::kUnclosedBound) + 1);

// The order matters: the contents are reached through the structure, so they must go before the
// structure itself.
void FreeParsed(KW_VARBIND_T* varbind) {
  KWVarBindFree(varbind);
  KWFree(varbind);
}
using ParsedVarBind = kwrt::Owned<KW_VARBIND_T, FreeParsed>;

// The buffer starts out zeroed, so the result is an empty text if nothing is written into it.
std::string VarBindText(const KW_VARBIND_T& varbind) {
  std::array<char, kTextSize> text{};
  KWVarBindSprint(&varbind, text.data(), kTextSize);
  return text.data();
}

std::string ValueText(const KW_ASNVALUE_T& value) {
  std::array<char, kTextSize> text{};
  KWAsnValueSprint(&value, text.data(), kTextSize);
  return text.data();
}

// For lines that hold a value, which may be longer than KWConsolePrint takes.
void PrintLine(const std::string& line) { master->GetConsole().Print(line + "\n"); }

void PrintVarBind(const KW_VARBIND_T& varbind) { PrintLine(VarBindText(varbind)); }

void SetResult(const std::string& text) { KWConsoleSetValue("?", text.c_str()); }

bool Verbose() { return master->GetConsole().Verbose(); }

// Returns the error status.
int Set(KW_VARBIND_T& varbind) {
  // A copy can make such a name; no module expects one.
  if (varbind.oid.len > KW_MAXOIDLEN) return kNoCreation;
  int status = kNoError;
  // The status counts only if the call itself succeeded; otherwise genErr stands in for it.
  return KWMibSet(&varbind, &status) ? status : kGenErr;
}

// Steps through the instances under a root, each of which has more arcs than the root.
class SubtreeWalk {
 public:
  // The walk starts from the root's own name, so the first Next asks for what follows it.
  explicit SubtreeWalk(const KW_OBJID_T& root) : root_(root) { KWObjidCopy(&found_.oid, &root); }

  // Replaces found_ with its successor, so what Found and Instance return holds only until the
  // next call, and only after a true result. The walk ends when the call fails, at the end of the
  // MIB, or at the first name outside the root: under 1.3.6 it stops at 1.4.
  bool Next() {
    return KWMibGetNext(&found_) && found_.value.type != KW_ASN_ENDOFMIBVIEW &&
           StartsWith(found_.oid, root_);
  }

  const KW_VARBIND_T& Found() const { return found_; }
  /// The arcs of the found name beyond the root.
  std::span<const unsigned> Instance() const { return Arcs(found_.oid).subspan(root_.len); }

 private:
  CObjid root_;
  ScopedVarBind found_;
};

bool CommandSnmpGet(const Words& words) {
  // Cleared first, so that a failed get does not leave the value of an earlier command behind.
  SetResult("");
  if (words.empty()) return false;
  ScopedVarBind varbind;
  if (!KWObjidSetStr(&varbind.oid, words[0].c_str())) {
    KWConsolePrint("snmp get failed: Not a valid identifier\n");
    return true;
  }
  KWMibGet(&varbind);
  // Made before the type is tested, since the text of an exception value also serves as the reason
  // in the failure message.
  const std::string value = ValueText(varbind.value);
  if (varbind.value.type == KW_ASN_NOSUCHOBJECT || varbind.value.type == KW_ASN_NOSUCHINSTANCE) {
    KWConsolePrint("snmp get failed: %s\n", value.c_str());
    return true;
  }
  PrintVarBind(varbind);
  SetResult(value);
  return true;
}

bool CommandSnmpGetNext(const Words& words) {
  const std::string line = JoinWords(words);
  if (line.empty()) return false;
  ScopedVarBind varbind;
  if (!KWObjidSetStr(&varbind.oid, line.c_str())) {
    KWConsolePrint("snmp getnext failed: Not a valid identifier\n");
    return true;
  }
  KWMibGetNext(&varbind);
  PrintVarBind(varbind);
  return true;
}

bool CommandSnmpWalk(const Words& words) {
  const std::string line = JoinWords(words);
  if (line.empty()) return false;
  CObjid root;
  if (!root.Set(line.c_str())) {
    KWConsolePrint("snmp walk failed: Not a valid identifier\n");
    return true;
  }
  for (SubtreeWalk walk(root); walk.Next();) PrintVarBind(walk.Found());
  return true;
}

// Gives every instance under the varbind's name its value, up to the first that refuses.
int SetSubtree(const KW_VARBIND_T& subtree) {
  ScopedVarBind varbind;
  KWVarBindCopy(&varbind, &subtree);
  // Stays noSuchName when the walk finds no instance at all.
  int status = kNoSuchName;
  for (SubtreeWalk walk(subtree.oid); walk.Next();) {
    // Only the name changes from one round to the next; type and value stay those of the template.
    // Each instance is a Set of its own, so those already written keep the new value when a later
    // one refuses.
    KWObjidCopy(&varbind.oid, &walk.Found().oid);
    status = Set(varbind);
    if (status != kNoError) break;
  }
  return status;
}

bool CommandSnmpSet(const Words& words) {
  SetResult("");
  if (words.size() < 3) return false;
  std::string name = words[0];
  const char* type = words[1].c_str();
  const char* value = words[2].c_str();
  const bool whole_subtree = name.ends_with('*');
  // The parser gets the name without the asterisk: `1.3.6*` becomes `1.3.6`. Messages use
  // words[0], which still has it.
  if (whole_subtree) name.pop_back();

  const ParsedVarBind varbind(KWVarBindParse(name.c_str(), type, value));
  if (!varbind || varbind->oid.len == 0) {
    KWConsolePrint("snmp set failed: Not a valid identifier\n");
    SetResult(std::to_string(kNoSuchName));
    return true;
  }

  const int status = whole_subtree ? SetSubtree(*varbind) : Set(*varbind);
  if (status != kNoError) {
    PrintLine(kwrt::Format("snmp set failed: %s %s %s (errStat= %d)", words[0].c_str(), type, value,
                           status));
  } else if (!whole_subtree && Verbose()) {
    KWConsolePrint("snmp set succeeded\n");
  }
  SetResult(std::to_string(status));
  return true;
}

// The instances under `source`, renamed to lie under `destination`.
std::deque<ScopedVarBind> ReadRenamed(const CObjid& source, const CObjid& destination) {
  // A deque leaves its elements in place as it grows at the end, so the varbinds are neither moved
  // nor copied after they are filled.
  std::deque<ScopedVarBind> copies;
  for (SubtreeWalk walk(source); walk.Next();) {
    // Puts the instance arcs behind the destination. With source 1.3.6.1.2 and destination
    // 1.3.6.1.4, the instance 1.3.6.1.2.7.0 becomes 1.3.6.1.4.7.0.
    std::vector<unsigned> name(destination.ids, destination.ids + destination.len);
    name.insert(name.end(), walk.Instance().begin(), walk.Instance().end());
    ScopedVarBind& copy = copies.emplace_back();
    KWVarBindCopy(&copy, &walk.Found());
    // Must follow the copy, which brings the source's name along with the value.
    KWObjidSet(&copy.oid, name.data(), name.size());
  }
  return copies;
}

bool CommandSnmpCopy(const Words& words) {
  if (words.size() != 2) return false;
  CObjid source;
  CObjid destination;
  if (!source.Set(words[0].c_str()) || !destination.Set(words[1].c_str())) {
    KWConsolePrint("snmp copy failed: Not a valid identifier\n");
    return false;
  }
  // All is read before anything is written: the destination may lie inside the source.
  for (ScopedVarBind& copy : ReadRenamed(source, destination)) {
    // Taken before the Set, which gets the varbind by a non-const reference, so the message shows
    // what was asked for.
    const std::string text = VarBindText(copy);
    if (const int status = Set(copy); status != kNoError) {
      PrintLine(kwrt::Format("snmp set failed: %s (errStat= %d)", text.c_str(), status));
      // Stops at the first refusal; the instances copied before it stay written.
      return false;
    }
    if (Verbose()) PrintLine("Copied: " + text);
  }
  return true;
}

MoxHandle CompileOrExplain(const std::string& expression) {
  MoxError error{};
  size_t offset = 0;
  MoxHandle pattern = moxCompile(expression, error, offset);
  if (!pattern) {
    constexpr std::string_view kLead = "Invalid regular expression: ";
    KWConsolePrint("%s%s\n", kLead.data(), expression.c_str());
    // The width puts the caret under the offending character. The lead has 28 characters, so
    // offset 3 gives a width of 32, the column of the fourth character of the expression.
    KWConsolePrint("%*c %s\n", static_cast<int>(kLead.size() + offset + 1), '^',
                   errstrings[static_cast<size_t>(error)]);
  }
  return pattern;
}

// Prints the first instance under `root` whose value matches. Returns its index, or an empty text.
std::string PrintFirstMatch(const CObjid& root, MoxPattern& pattern) {
  // Declared outside the loop, so that one budget serves the whole walk and does not start afresh
  // with each value.
  std::chrono::nanoseconds budget = kMatchBudget;
  for (SubtreeWalk walk(root); walk.Next();) {
    const MoxResult result = moxMatch(pattern, ValueText(walk.Found().value), budget);
    if (result == MoxResult::kMatch) {
      PrintVarBind(walk.Found());
      // The walk yields only names longer than the root, so there is at least one arc and the text
      // has a first character to drop.
      return ToText(walk.Instance()).substr(1);
    }
    if (result == MoxResult::kGaveUp) {
      KWConsolePrint("snmp match failed: Expression is too costly to match\n");
      break;
    }
  }
  return {};
}

bool CommandMatch(const Words& words) {
  if (words.size() < 2) return false;
  CObjid root;
  if (!root.Set(words[0].c_str())) {
    KWConsolePrint("snmp match failed: Not a valid identifier\n");
    return true;
  }
  // A type may stand before the pattern; it has no effect.
  const MoxHandle pattern = CompileOrExplain(words.size() > 2 ? words[2] : words[1]);
  // A pattern that does not compile, a walk without a match and a match given up all leave an
  // empty result.
  SetResult(pattern ? PrintFirstMatch(root, *pattern) : "");
  return true;
}

}  // namespace

std::vector<Command> RequestCommands() {
  // The first entry has neither usage nor handler; it only describes the group.
  return {
      {"snmp", "SNMP commands."},
      {"snmp get", "Perform internal GET request.", "snmp get <object-id>", CommandSnmpGet},
      {"snmp set", "Perform internal SET request.", "snmp set <object-id> <type> <value>",
       CommandSnmpSet},
      {"snmp copy", "Copy subtree from source to dest.",
       "snmp copy <src object-id> <dst object-id>", CommandSnmpCopy},
      {"snmp getnext", "Perform internal GETNEXT request.", "snmp getnext <object-id>",
       CommandSnmpGetNext},
      {"snmp walk", "Perform internal MIB sub-tree traversal.", "snmp walk <object-id>",
       CommandSnmpWalk},
      {"snmp match", "Match internal MIB object by value.",
       "snmp match <object-id> [<type>] <value_regex>", CommandMatch},
  };
}

}  // namespace velmora
