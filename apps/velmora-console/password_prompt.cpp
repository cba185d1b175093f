#include "apps/velmora-console/password_prompt.h"

#include <fcntl.h>
#include <termios.h>

#include <array>

#include "platform/runtime/file.h"

namespace velmora::client {

std::optional<std::string> PromptForPassword(std::string_view why) {
  const char* name = ttyname(STDIN_FILENO);
  kwrt::UniqueFd terminal(name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1);
  if (!terminal) terminal.Reset(open("/dev/tty", O_RDWR | O_CLOEXEC));
  termios usual{};
  if (!terminal || tcgetattr(terminal.Get(), &usual) != 0) return std::nullopt;

  // The interrupt key ends the line and not the process, which would leave the echo off.
  termios silent = usual;
  silent.c_lflag &= ~(ECHO | ISIG);
  silent.c_lflag |= ICANON;
  silent.c_cc[VEOL] = usual.c_cc[VINTR];
  if (tcsetattr(terminal.Get(), TCSADRAIN, &silent) != 0) return std::nullopt;
  if (!why.empty()) kwrt::WriteAll(terminal.Get(), "velmora-console: " + std::string(why) + '\n');
  kwrt::WriteAll(terminal.Get(), "Password: ");
  std::array<char, 4096> line;
  const ssize_t length = read(terminal.Get(), line.data(), line.size());
  tcsetattr(terminal.Get(), TCSADRAIN, &usual);
  kwrt::WriteAll(terminal.Get(), "\n");

  if (length <= 0 || line[length - 1] != '\n') return std::nullopt;
  return std::string(line.data(), length - 1);
}

}  // namespace velmora::client
