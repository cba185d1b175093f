#include "netif/capture_thread.h"

#include <exception>
#include <system_error>

#include <velmora/log.h>

namespace velmora {
namespace {

void ReportOpenFailure(unsigned if_index, const char* reason) {
  KWLog(KW_LOG_WARNING, "Failed to open interface %d (%s)", static_cast<int>(if_index), reason);
}

void ReportEnd(unsigned if_index, const char* reason) {
  KWLog(KW_LOG_WARNING, "Capture on interface %u ended (%s)", if_index, reason);
}

void Capture(unsigned if_index, const net::CaptureSource& source,
             const net::Capture::Receiver& receiver, const vok::PollEvent& stop) try {
  net::Capture capture;
  if (!capture.Open(source)) return ReportOpenFailure(if_index, capture.Error().c_str());
  KWLog(KW_LOG_VERBOSE, "Capturing on interface %u (%s)", if_index, source.device.c_str());
  if (!capture.Run(receiver, stop)) ReportEnd(if_index, capture.Error().c_str());
} catch (const std::exception& error) {
  ReportEnd(if_index, error.what());
}

}  // namespace

std::unique_ptr<CaptureThread> CaptureThread::Start(unsigned if_index,
                                                    const net::CaptureSource& source,
                                                    const net::Capture::Receiver& receiver) {
  try {
    return std::make_unique<CaptureThread>(if_index, source, receiver);
  } catch (const std::system_error& error) {
    ReportOpenFailure(if_index, error.what());
    return nullptr;
  }
}

CaptureThread::CaptureThread(unsigned if_index, const net::CaptureSource& source,
                             const net::Capture::Receiver& receiver)
    : thread_([this, if_index, source, receiver] {
        Capture(if_index, source, receiver, stop_);
        ended_ = true;
      }) {}

CaptureThread::~CaptureThread() {
  stop_.Set();
  thread_.join();
}

}  // namespace velmora
