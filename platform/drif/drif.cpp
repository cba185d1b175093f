#include "platform/drif/drif.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pcap/pcap.h>

#include "platform/runtime/file.h"
#include "platform/runtime/owned.h"

namespace drif {
namespace {

// The context promises no alignment.
struct Reader {
  pcap_t* handle;
};

pcap_t* Handle(const Context& context) {
  Reader reader;
  std::memcpy(&reader, context.reader, sizeof reader);
  return reader.handle;
}

void SetHandle(Context& context, pcap_t* handle) {
  const Reader reader{handle};
  std::memcpy(context.reader, &reader, sizeof reader);
}

int Stop(Context& context, Status status, int error) {
  context.status = status;
  context.error = static_cast<uint16_t>(error);
  return -1;
}

int Open(const char* name, Context& context) {
  // Opened here because libpcap would take "-" for the standard input.
  kwrt::UniqueFile file(std::fopen(name, "rbe"));
  if (!file) return Stop(context, kFailed, errno);
  __fsetlocking(file.get(), FSETLOCKING_BYCALLER);

  char error[PCAP_ERRBUF_SIZE];
  kwrt::Owned<pcap_t, pcap_close> handle(pcap_fopen_offline(file.get(), error));
  if (!handle) return Stop(context, kFailed, EINVAL);
  static_cast<void>(file.release());  // pcap_close closes it.
  if (pcap_datalink(handle.get()) != DLT_EN10MB) return Stop(context, kFailed, EPROTONOSUPPORT);
  SetHandle(context, handle.release());
  return 0;
}

int Read(Context& context, unsigned char* record, size_t room) {
  pcap_pkthdr* captured = nullptr;
  const unsigned char* frame = nullptr;
  const int result = pcap_next_ex(Handle(context), &captured, &frame);
  if (result == PCAP_ERROR_BREAK) return Stop(context, kEnded, 0);
  if (result != 1) return Stop(context, kFailed, EIO);

  const FrameHeader header{
      .seconds = static_cast<uint32_t>(captured->ts.tv_sec),
      .microseconds = static_cast<uint32_t>(captured->ts.tv_usec),
      .length = static_cast<uint16_t>(std::min<size_t>({captured->caplen, room, UINT16_MAX}))};
  std::memcpy(record, &header, kFrameOffset);
  std::memcpy(record + kFrameOffset, frame, header.length);
  return header.length;
}

}  // namespace
}  // namespace drif

int pkt_get_info(const char* file, drif::Context* context, int mode) {
  *context = {};
  if (file == nullptr || mode != drif::kOpenForReading) {
    return drif::Stop(*context, drif::kFailed, EINVAL);
  }
  return drif::Open(file, *context);
}

int pkt_read(drif::Context* context, void* buffer, int size) {
  if (context->status != drif::kReading) return -1;
  if (size < static_cast<int>(drif::kFrameOffset)) {
    return drif::Stop(*context, drif::kFailed, EINVAL);
  }
  return drif::Read(*context, static_cast<unsigned char*>(buffer),
                    static_cast<size_t>(size) - drif::kFrameOffset);
}

int pkt_close(drif::Context* context) {
  if (pcap_t* const handle = drif::Handle(*context)) pcap_close(handle);
  drif::SetHandle(*context, nullptr);
  if (context->status == drif::kReading) context->status = drif::kEnded;
  return 0;
}
