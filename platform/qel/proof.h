// How each end shows that it knows the password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/qel/tls_stream.h"

namespace qel {

/// Worthless on any other connection, so a man in the middle cannot pass them on.
struct Proofs {
  std::string client;
  std::string agent;
};

/// Slow on purpose: whoever is handed a proof can test guesses against it.
std::optional<Proofs> MakeProofs(const std::string& password, TlsStream& stream);

/// Takes the same time wherever they differ.
bool SameProof(std::string_view a, std::string_view b);

}  // namespace qel
