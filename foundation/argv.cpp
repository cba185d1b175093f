#include "foundation/argv.h"

#include <algorithm>
#include <cstring>

#include "platform/runtime/text.h"

Argv& Argv::operator=(const Argv& other) {
  if (this == &other) return *this;
  buffer_ = other.buffer_;
  argc = other.argc;
  argv = {};
  for (int i = 0; i < argc; ++i) argv[i] = buffer_.data() + (other.argv[i] - other.buffer_.data());
  return *this;
}

void Argv::Read(const char* line, bool /*flag*/) {
  kwrt::CopyText({line, std::strcspn(line, "\n")}, buffer_.data(), buffer_.size());
  argv = {};
  argc = 0;
  for (char* at = buffer_.data(); argc < kMaxWords;) {
    while (kwrt::IsSpace(*at)) ++at;
    if (*at == '\0') break;
    const bool quoted = *at == '"';
    if (quoted) ++at;
    argv[argc++] = at;
    while (*at != '\0' && (quoted ? *at != '"' : !kwrt::IsSpace(*at))) ++at;
    if (*at != '\0') *at++ = '\0';
  }
}

bool Argv::Read(FILE* stream, bool skip_empty) {
  const auto ended = [stream] { return std::feof(stream) != 0 || std::ferror(stream) != 0; };
  do {
    char line[kBufferSize];
    Read(std::fgets(line, sizeof line, stream) != nullptr ? line : "");
  } while (skip_empty && argc == 0 && !ended());
  return !ended();
}

bool Argv::Add(const char* word) {
  const char* const last = argc > 0 ? argv[argc - 1] : nullptr;
  const size_t start = last != nullptr ? last - buffer_.data() + std::strlen(last) + 1 : 0;
  if (argc == kMaxWords || start + std::strlen(word) + 1 >= kBufferSize) return false;
  kwrt::CopyText(word, &buffer_[start], kBufferSize - start);
  argv[argc++] = &buffer_[start];
  return true;
}

std::string Argv::Line() const {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    line += ContainsWhiteSpace(argv[i]) ? kwrt::Format("\"%s\" ", argv[i])
                                        : kwrt::Format("%s ", argv[i]);
  }
  return line;
}

void Argv::Print(FILE* stream) const { std::fputs(Line().c_str(), stream); }

void Argv::Sprint(char* text) const {
  const std::string line = Line();
  kwrt::CopyText(line, text, line.size() + 1);
}

int Argv::SelectString(int index, const argv_strlist_t* table) const {
  if (index < 0 || index >= argc) return -1;
  for (; table->name != nullptr; ++table) {
    if (std::strcmp(table->name, argv[index]) == 0) return table->value;
  }
  return -1;
}

bool Argv::ContainsWhiteSpace(const char* text) {
  return std::any_of(text, text + std::strlen(text), kwrt::IsSpace);
}
