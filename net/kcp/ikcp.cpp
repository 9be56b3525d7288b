/*
 * Exposes the C++ engine as plain C functions on an opaque handle. Each handle is one heap object
 * holding a KcpControl, created by ikcp_create and freed by ikcp_release. The functions between
 * them check for null, convert the character pointers and pass the engine's answer back unchanged.
 */
#include "net/kcp/ikcp.h"

#include <new>

#include "net/kcp/kcp_control.h"

// The handle is the engine object itself; the output function gets it back as its `self`.
struct IKCPCB {
  IKCPCB(std::uint32_t conv, void* user) : control(conv, user, this) {}
  Core::Kcp::KcpControl control;
};

namespace {

// Only reinterprets the pointer; no bytes are copied, so the caller's buffer has to stay valid
// during the call.
const std::uint8_t* Bytes(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

}  // namespace

// Has no null test, unlike the C functions, so the handle must be live.
Core::Kcp::KcpControl& Core::Kcp::Control(ikcpcb* kcp) { return kcp->control; }

extern "C" {

// The nothrow form answers null when the handle's own allocation fails.
ikcpcb* ikcp_create(std::uint32_t conv, void* user) { return new (std::nothrow) IKCPCB(conv, user); }

void ikcp_release(ikcpcb* kcp) { delete kcp; }

void ikcp_setoutput(ikcpcb* kcp, ikcp_output_fn output) {
  if (kcp == nullptr) return;
  kcp->control.SetOutput(output);
}

int ikcp_input(ikcpcb* kcp, const char* data, long size) {
  return kcp == nullptr ? -1 : kcp->control.Input(Bytes(data), size);
}

int ikcp_send(ikcpcb* kcp, const char* buffer, int len) {
  return kcp == nullptr ? -1 : kcp->control.Send(Bytes(buffer), len);
}

int ikcp_recv(ikcpcb* kcp, char* buffer, int len) {
  return kcp == nullptr ? -1 : kcp->control.Recv(reinterpret_cast<std::uint8_t*>(buffer), len);
}

void ikcp_update(ikcpcb* kcp, std::uint32_t current) {
  if (kcp != nullptr) kcp->control.Update(current);
}

int ikcp_nodelay(ikcpcb* kcp, int nodelay, int interval, int resend, int nc) {
  return kcp == nullptr ? -1 : kcp->control.SetNoDelay(nodelay, interval, resend, nc);
}

int ikcp_peeksize(const ikcpcb* kcp) { return kcp == nullptr ? -1 : kcp->control.PeekSize(); }

int ikcp_setmtu(ikcpcb* kcp, int mtu) { return kcp == nullptr ? -1 : kcp->control.SetMtu(mtu); }

int ikcp_wndsize(ikcpcb* kcp, int sndwnd, int rcvwnd) {
  return kcp == nullptr ? -1 : kcp->control.SetWindowSize(sndwnd, rcvwnd);
}

}  // extern "C"
