// The KCP library "native": the eleven C functions through which CSocketKCP (via IKCP_API) drives
// the project's own KCP engine (net/kcp/kcp_control.h). Segments on the wire: net/kcp/kcp_wire.h.
//
// Handles: ikcp_create answers a new state, or null when none can be made; ikcp_release frees it
// (null is ignored). Every other function takes a live handle; a null handle answers -1 (or does
// nothing). The output function is called only inside ikcp_update, once per datagram, with a
// buffer that is valid during the call only.
//
// Answers: ikcp_send 0, or negative for a bad length or 128 fragments or more; ikcp_recv the size
// of the message moved into the buffer, or negative (none ready, or the buffer is too small);
// ikcp_peeksize the size of the next whole message (0 for an empty message), negative when none is
// ready; ikcp_input 0, or negative for a datagram that is malformed anywhere (foreign conv, short
// header, a len past its end, unknown command), which is then ignored whole.
// Tuning: ikcp_nodelay(nodelay, interval, resend, nc) with -1 leaving a value unchanged; interval
// is clamped to 10..5000 ms. ikcp_setmtu refuses an MTU below 50. ikcp_wndsize keeps values of 0
// or less unchanged; the receive window is at least 128.
//
// Thread-safety: none; calls on one handle must not overlap. Different handles are independent.
#pragma once

#include <cstdint>

extern "C" {

typedef struct IKCPCB ikcpcb;
typedef int (*ikcp_output_fn)(const char* buf, int len, ikcpcb* kcp, void* user);

ikcpcb* ikcp_create(std::uint32_t conv, void* user);
void ikcp_release(ikcpcb* kcp);
void ikcp_setoutput(ikcpcb* kcp, ikcp_output_fn output);
int ikcp_input(ikcpcb* kcp, const char* data, long size);
int ikcp_send(ikcpcb* kcp, const char* buffer, int len);
int ikcp_recv(ikcpcb* kcp, char* buffer, int len);
void ikcp_update(ikcpcb* kcp, std::uint32_t current);
int ikcp_nodelay(ikcpcb* kcp, int nodelay, int interval, int resend, int nc);
int ikcp_peeksize(const ikcpcb* kcp);
int ikcp_setmtu(ikcpcb* kcp, int mtu);
int ikcp_wndsize(ikcpcb* kcp, int sndwnd, int rcvwnd);

}  // extern "C"

namespace Core::Kcp {
class KcpControl;
// The engine behind a live handle, for callers that read its state (tests, benchmarks).
KcpControl& Control(ikcpcb* kcp);
}  // namespace Core::Kcp
