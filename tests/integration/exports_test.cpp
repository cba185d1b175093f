// The library's symbols against the public headers.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace velmora::testing {
namespace {

using Tokens = std::vector<std::string>;

// Checks that what the shared library exports is marked KW_API in a header under include. One side
// splits the headers into tokens and collects the marked names, the other reduces each demangled
// symbol from nm with NameOf. Both must arrive at the same short form, without namespaces,
// parameters or the tilde of a destructor. The check goes one way: a declared name that is not
// exported passes.
bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Words and single punctuation marks, without comments and preprocessor lines.
Tokens Tokenize(std::istream& source) {
  Tokens tokens;
  for (std::string line; std::getline(source, line);) {
    if (line.starts_with('#')) continue;
    line = line.substr(0, line.find("//"));
    for (size_t i = 0; i < line.size(); ++i) {
      // A word goes on only within its line, and the previous character has already opened a
      // token, so back() exists.
      if (i > 0 && IsWordCharacter(line[i - 1]) && IsWordCharacter(line[i])) {
        tokens.back() += line[i];
      } else if (line[i] != ' ') {
        tokens.emplace_back(1, line[i]);
      }
    }
  }
  return tokens;
}

// Adds what `tokens` mark with KW_API: "Function", "Class" and "Class::Member".
void AddDeclared(const Tokens& tokens, std::set<std::string>& names) {
  // A name is the token before "(", ";" or "=". An operator's symbol stands in between, so the
  // keyword itself counts. Running off the end throws through at().
  const auto declares = [&](size_t i) {
    const std::string& next = tokens.at(i + 1);
    return next == "(" || next == ";" || next == "=" || tokens[i] == "operator";
  };
  for (size_t mark = 1; mark < tokens.size(); ++mark) {
    if (tokens[mark] != "KW_API") continue;
    size_t i = mark + 1;
    // "KW_API int F(int);" skips "int" and records "F".
    if (tokens[mark - 1] != "class" && tokens[mark - 1] != "struct") {
      while (!declares(i)) ++i;
      names.insert(tokens[i]);
      continue;
    }
    const std::string& type = tokens[i];
    // The bare class name answers for its vtable and typeinfo symbols.
    names.insert(type);
    while (tokens.at(i) != "{") ++i;
    for (int depth = 1; depth > 0;) {
      ++i;
      depth += (tokens.at(i) == "{") - (tokens.at(i) == "}");
      // Depth 1 leaves out inline bodies and nested types. Stray entries such as "Type::)" match
      // no symbol.
      if (depth == 1 && declares(i)) names.insert(type + "::" + tokens[i]);
    }
  }
}

std::set<std::string> DeclaredNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceFile("include"))) {
    if (!entry.is_regular_file()) continue;
    std::ifstream header(entry.path());
    AddDeclared(Tokenize(header), names);
  }
  return names;
}

// A demangled symbol in the form that AddDeclared gives.
std::string NameOf(std::string symbol) {
  symbol = symbol.substr(0, symbol.find_first_of("(["));
  // Each lead is tried once, in this order, so "vtable for velmora::snmp::X" shrinks step by step
  // to "X".
  for (const std::string_view lead : {"vtable for ", "typeinfo for ", "typeinfo name for ",
                                      "velmora::", "snmp::", "vacm::", "vok::", "kwrt::"}) {
    if (symbol.starts_with(lead)) symbol.erase(0, lead.size());
  }
  std::erase(symbol, '~');
  constexpr std::string_view kOperator = "::operator";
  if (const size_t at = symbol.find(kOperator); at != symbol.npos) {
    symbol.resize(at + kOperator.size());
  }
  return symbol;
}

TEST(Exports, AreAllDeclaredInAPublicHeader) {
  const std::set<std::string> declared = DeclaredNames();
  const Outcome nm = RunProgram({"nm", "--dynamic", "--defined-only", "--demangle",
                                 "--just-symbols", BuiltLibrary("libvelmora.so")});
  // Without a symbol known to be there, empty output from nm would pass the loop below unchecked.
  ASSERT_THAT(nm.output, ::testing::HasSubstr("\nKWMibModuleRegister\n")) << nm.errors;

  std::istringstream symbols(nm.output);
  for (std::string symbol; std::getline(symbols, symbol);) {
    EXPECT_TRUE(declared.contains(NameOf(symbol))) << symbol;
  }
}

}  // namespace
}  // namespace velmora::testing
