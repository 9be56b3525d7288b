/*
 * Selects the table of KCP functions: Current answers the installed one, or Native when Use was
 * given null or never called. Only the pointer is stored, so an installed table must outlive its
 * use.
 */
#include "net/kcp/ikcp_api.h"

#include <atomic>

namespace Core {

namespace {

std::atomic<const IKCP_API::Functions*> installed{nullptr};

}  // namespace

const IKCP_API::Functions& IKCP_API::Native() {
  static const Functions native{
      &::ikcp_create, &::ikcp_release,  &::ikcp_setoutput, &::ikcp_input,
      &::ikcp_send,   &::ikcp_recv,     &::ikcp_update,    &::ikcp_nodelay,
      &::ikcp_peeksize, &::ikcp_setmtu, &::ikcp_wndsize,
  };
  return native;
}

void IKCP_API::Use(const Functions* table) { installed.store(table, std::memory_order_release); }

const IKCP_API::Functions& IKCP_API::Current() {
  const Functions* table = installed.load(std::memory_order_acquire);
  return table != nullptr ? *table : Native();
}

}  // namespace Core
