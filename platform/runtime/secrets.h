// Random bytes, the keys of an installation and the passwords kept under them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kwrt {

/// Names the directory that holds `.keys`, the key=value file of the installation's secrets.
void SetKeyDirectory(std::string_view directory);

/// The value of a key in `.keys`, which is read anew each time.
std::optional<std::string> ReadKey(std::string_view name);

/// ReadKey, but a key that is absent is first added as `length` random printable characters.
/// Nothing when that could not be saved, or when `.keys` exists and cannot be read.
std::optional<std::string> ReadOrCreateKey(std::string_view name, size_t length);

}  // namespace kwrt

/// Fills the buffer from a cryptographic source. Ends the process when there is none.
void EntropyFill(void* buffer, size_t size);

/// Encrypts `length` bytes (-1: up to the NUL) under `PasswordKey` into a single console word.
/// Returns the word's length, without storing a NUL, or a negative number when there is no key or
/// the word is longer than `size`.
int KWPasswordEncrypt(const char* text, int length, char* out, int size);

/// The reverse. A wrong key or a damaged word gives a negative number.
int KWPasswordDecrypt(const char* text, int length, char* out, int size);
