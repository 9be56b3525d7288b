// Texts of SDK answers made safe for the log.
//
// SDK answers (login, platform and payment answers above all) carry session
// tokens, tickets, signatures and passwords, and the engine log reaches the log
// file. Before such a text is logged, the value of every JSON member whose name
// looks secret is replaced by "***", also inside "result"/"data" members whose
// string content is itself JSON. A text that is not JSON is not logged at all:
// only its length is.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace SDKModule {

// True for member names such as "token", "accessToken", "ticket", "sign",
// "signature", "session_id", "sessionId", "password", "pwd", "secret" (any case).
bool IsSecretKey(std::string_view key);

// The text with the values of secret members masked (see the file comment).
std::string RedactForLog(const std::string& text);

}  // namespace SDKModule
