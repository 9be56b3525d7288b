// WebSocket input: any messages from the current client reach the game through the transport's
// message rules: a binary message whose varint32 prefix matches the bytes after it hands exactly
// those bytes to the receive callback, any other binary message is "MessageSize", a text message
// "ProtocolNotSupported", a ping nothing; a throwing receive callback reports its text; the
// connection stays open throughout. Driven through a scripted client, without a network.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/thread_helper.h"
#include "fuzz/fuzz_support.h"
#include "net/ws/csocket_wss_general.h"

namespace {

using Core::WebSocketClient;
using Core::WebSocketMessageKind;
using Core::WebSocketState;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

class ScriptedClient final : public WebSocketClient {
 public:
  ScriptedClient(const Core::Uri& url, const Options& options) : WebSocketClient(url, options) {}
  WebSocketState ReadyState() const override { return state; }
  void ConnectAsync() override {}
  void SendAsync(std::span<const std::uint8_t>) override {}
  void CloseAsync(std::uint16_t) override { state = WebSocketState::Closed; }
  void Abort() override { state = WebSocketState::Closed; }
  WebSocketState state = WebSocketState::Connecting;
};

std::shared_ptr<ScriptedClient> current;

// The length a prefix announces and the prefix's size, decoded here from the bytes: seven bits a
// byte, least significant group first, at most ten bytes; -1 when malformed or missing.
std::int32_t Announced(const Bytes& m, std::size_t* prefix) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < m.size() && i < 10; ++i) {
    if (i < 5) value |= static_cast<std::uint64_t>(m[i] & 0x7F) << (7 * i);
    if ((m[i] & 0x80) == 0) {
      *prefix = i + 1;
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
  }
  return -1;
}

int Init() {
  Core::ThreadHelper::Init();
  Core::CSocketWSS_General::SetClientMakerForTesting([](const Core::Uri& url, const WebSocketClient::Options& o) {
    current = std::make_shared<ScriptedClient>(url, o);
    return current;
  });
  return 0;
}

}  // namespace

// Messages are separated by the byte sequence "|W|"; the first byte of each is its kind (0 text,
// 1 ping, anything else binary), the rest its bytes. A payload starting with 0xEE makes the
// receive callback throw.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int once = Init();
  (void)once;
  std::vector<std::string> errors;
  std::vector<Bytes> received;
  auto socket = Core::CSocketWSS_General::Create();
  socket->OnThreadSocketErrored = Core::CSocket::ErroredCallBack::Lambda(
      [&errors](Core::CSocket&, const std::string& e) { errors.push_back(e); });
  socket->OnThreadSocketRecived = Core::CSocket::RecivedCallBack::Lambda([&received](Core::CSocketStream& s) {
    const Bytes payload(s.GetBuffer() + s.Position(), s.GetBuffer() + s.Length());
    if (!payload.empty() && payload[0] == 0xEE) throw std::runtime_error("game broke");
    received.push_back(payload);
  });
  bool opened = false;
  socket->Connect("ws://127.0.0.1:80/", 0, Core::CallBack<bool>::Lambda([&opened](bool ok) { opened = ok; }), 0);
  Check(current != nullptr);
  std::shared_ptr<ScriptedClient> client = current;
  client->state = WebSocketState::Open;
  client->OnOpen(*client);
  Core::ThreadHelper::Update();
  Check(opened);

  std::vector<std::string> wantErrors;
  std::vector<Bytes> wantReceived;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    const bool end = i == size;
    if (!end && !(i + 2 < size && data[i] == '|' && data[i + 1] == 'W' && data[i + 2] == '|')) continue;
    if (i > start) {
      const std::uint8_t k = data[start];
      const auto kind = k == 0 ? WebSocketMessageKind::Text : k == 1 ? WebSocketMessageKind::Ping : WebSocketMessageKind::Binary;
      Bytes bytes(data + start + 1, data + i);
      std::size_t prefix = 0;
      const std::int32_t length = Announced(bytes, &prefix);
      if (kind == WebSocketMessageKind::Text) {
        wantErrors.push_back("ProtocolNotSupported");
      } else if (kind == WebSocketMessageKind::Binary) {
        if (length < 0 || static_cast<std::size_t>(length) != bytes.size() - prefix) {
          wantErrors.push_back("MessageSize");
        } else {
          Bytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(prefix), bytes.end());
          if (!payload.empty() && payload[0] == 0xEE) {
            wantErrors.push_back("game broke");
          } else {
            wantReceived.push_back(payload);
          }
        }
      }
      client->OnMessage(*client, kind, std::move(bytes));
      Core::ThreadHelper::Update();
    }
    start = i + 3;
    i += 2;
  }
  Check(errors == wantErrors);
  Check(received == wantReceived);
  Check(socket->IsConnected());
  socket->Dispose();
  Core::ThreadHelper::Update();
  current.reset();
  return 0;
}
