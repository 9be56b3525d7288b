// IKCP_API: the binding through which CSocketKCP calls the KCP library "native" (net/kcp/ikcp.h).
//
// Each call goes through a table of the eleven functions. The table in use is the library's own,
// bound on first use, unless a test has installed another with Use() (to make ikcp_create fail,
// say); Use(nullptr) goes back to the library's.
//
// Thread-safety: the calls may be made from any thread (the rules of ikcp.h on one handle hold);
// the table pointer is an atomic. Ownership: a table given to Use() stays the caller's and must
// live until the next Use(); replace it only while no connection is running.
// Failure: as ikcp.h; nothing here throws.
#pragma once

#include <cstdint>

#include "net/kcp/ikcp.h"

namespace Core {

struct IKCP_API {
  using ON_IKCP_OUTPUT = ikcp_output_fn;

  struct Functions {
    decltype(&::ikcp_create) create;
    decltype(&::ikcp_release) release;
    decltype(&::ikcp_setoutput) setoutput;
    decltype(&::ikcp_input) input;
    decltype(&::ikcp_send) send;
    decltype(&::ikcp_recv) recv;
    decltype(&::ikcp_update) update;
    decltype(&::ikcp_nodelay) nodelay;
    decltype(&::ikcp_peeksize) peeksize;
    decltype(&::ikcp_setmtu) setmtu;
    decltype(&::ikcp_wndsize) wndsize;
  };

  // The library's own functions.
  static const Functions& Native();
  // Installs `table` (null: the library's own again).
  static void Use(const Functions* table);
  static const Functions& Current();

  static ikcpcb* ikcp_create(std::uint32_t conv, void* user) { return Current().create(conv, user); }
  static void ikcp_release(ikcpcb* kcp) { Current().release(kcp); }
  static void ikcp_setoutput(ikcpcb* kcp, ON_IKCP_OUTPUT output) { Current().setoutput(kcp, output); }
  static int ikcp_input(ikcpcb* kcp, const char* data, long size) { return Current().input(kcp, data, size); }
  static int ikcp_send(ikcpcb* kcp, const char* buffer, int len) { return Current().send(kcp, buffer, len); }
  static int ikcp_recv(ikcpcb* kcp, char* buffer, int len) { return Current().recv(kcp, buffer, len); }
  static void ikcp_update(ikcpcb* kcp, std::uint32_t current) { Current().update(kcp, current); }
  static int ikcp_nodelay(ikcpcb* kcp, int nodelay, int interval, int resend, int nc) {
    return Current().nodelay(kcp, nodelay, interval, resend, nc);
  }
  static int ikcp_peeksize(const ikcpcb* kcp) { return Current().peeksize(kcp); }
  static int ikcp_setmtu(ikcpcb* kcp, int mtu) { return Current().setmtu(kcp, mtu); }
  static int ikcp_wndsize(ikcpcb* kcp, int sndwnd, int rcvwnd) { return Current().wndsize(kcp, sndwnd, rcvwnd); }
};

}  // namespace Core
