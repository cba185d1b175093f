// libdrif.so, the reader of packet files: pcap and pcapng files of Ethernet frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include <velmora/export.h>

namespace drif {

enum Status : uint16_t { kReading = 0, kEnded = 1, kFailed = 2 };

/// The caller provides it, and pkt_get_info fills it.
struct Context {
  uint16_t unused;
  uint16_t status;
  uint16_t error;  ///< The errno value of a failure.
  unsigned char reader[34];
};
static_assert(sizeof(Context) == 40);

/// The first kFrameOffset bytes of what pkt_read writes; the frame follows them.
struct FrameHeader {
  uint32_t unused;
  uint32_t seconds;
  uint32_t microseconds;
  uint16_t length;
};
inline constexpr size_t kFrameOffset = offsetof(FrameHeader, length) + sizeof(uint16_t);

inline constexpr int kOpenForReading = 1;

}  // namespace drif

extern "C" {

/// Opens a file. Returns 0, or else -1 with nothing to close.
KW_API int pkt_get_info(const char* file, drif::Context* context, int mode);

/// Writes the next frame, cut to what fits, and returns its length. Returns -1, and sets the
/// status, when there is none.
KW_API int pkt_read(drif::Context* context, void* buffer, int size);

KW_API int pkt_close(drif::Context* context);
}
