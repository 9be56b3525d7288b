/*
 * Builds the TLS client context shared across the process and applies per-connection rules to each
 * handshake. The trust functions keep the extra CA files and the built context under one mutex,
 * replacing the context whenever trust changes. For a connection, Apply must run before the
 * handshake so that OpenSSL checks the expected name along with the chain. CheckServer runs
 * afterwards and passes the certificate and verdict through a fresh authentication object to the
 * verifier, where a refusal becomes an IOError.
 */
#include "net/http/tls_settings.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "foundation/errors.h"
#include "net/http/uri.h"

namespace Core {

namespace {

std::mutex g_trust_mu;
std::vector<std::string> g_extra_files;                    // guarded by g_trust_mu
// Null only while g_extra_files is empty, before first use or after a reset, because adding a file
// stores the list and its context together.
std::shared_ptr<boost::asio::ssl::context> g_context;       // guarded by g_trust_mu

// Reports the oldest error queued on this thread, then empties the queue so leftovers cannot show
// up in a later message.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof(buf));
  ERR_clear_error();
  return buf;
}

std::shared_ptr<boost::asio::ssl::context> BuildContext(const std::vector<std::string>& files) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  // The tls_client method negotiates a range of versions, so this floor is what rules out TLS 1.0
  // and 1.1.
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  boost::system::error_code ec;
  ctx->set_default_verify_paths(ec);  // a missing system store leaves only the added CAs
  for (const auto& f : files) {
    ctx->load_verify_file(f, ec);
    if (ec) throw IOError("Trusted certificate file " + f + ": " + ec.message());
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

void SSLTrustStore::AddTrustedCertificateFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_trust_mu);
  // Works on a copy, so a file that fails to load leaves both the list and the current context as
  // they were.
  std::vector<std::string> files = g_extra_files;
  files.push_back(path);
  auto ctx = BuildContext(files);  // raises before anything changes
  g_extra_files = std::move(files);
  g_context = std::move(ctx);
}

void SSLTrustStore::ResetToSystem() {
  std::lock_guard<std::mutex> lock(g_trust_mu);
  g_extra_files.clear();
  // Connections still holding the old context keep it alive through their shared_ptr; the next
  // ClientContext call builds a new one.
  g_context.reset();
}

std::shared_ptr<boost::asio::ssl::context> SSLTrustStore::ClientContext() {
  std::lock_guard<std::mutex> lock(g_trust_mu);
  if (!g_context) g_context = BuildContext(g_extra_files);
  return g_context;
}

bool SSLDefaultCertificateVerifyer::IsValid(const std::string& domain,
                                            const SSLServerCertificate& certificate) {
  if (certificate.leaf == nullptr || certificate.verifyResult != X509_V_OK) return false;
  // OpenSSL already matched the name during the handshake; checking again here keeps the
  // verifier sound on its own.
  if (IsIpLiteral(domain)) return X509_check_ip_asc(certificate.leaf, domain.c_str(), 0) == 1;
  // Both checks return 1 for a match, 0 for a mismatch and a negative value on error, so comparing
  // with 1 turns errors into refusals.
  return X509_check_host(certificate.leaf, domain.data(), domain.size(), 0, nullptr) == 1;
}

SSLTlsAuthentication::SSLTlsAuthentication(std::string domain,
                                           std::shared_ptr<SSLCertificateVerifyer> verifyer,
                                           std::shared_ptr<IClientCredentialsProvider> credProvider)
    : domain_(std::move(domain)), verifyer_(std::move(verifyer)), credProvider_(std::move(credProvider)) {}

void SSLTlsAuthentication::NotifyServerCertificate(const SSLServerCertificate& serverCertificate) {
  // A missing verifier counts as a refusal.
  if (!verifyer_ || !verifyer_->IsValid(domain_, serverCertificate)) {
    const char* why = serverCertificate.verifyResult >= 0
                          ? X509_verify_cert_error_string(serverCertificate.verifyResult)
                          : "no certificate";
    throw IOError("Certificate refused for " + domain_ + ": " + why);
  }
}

bool SSLTlsAuthentication::GetClientCredentials(SSL* ssl) {
  return credProvider_ ? credProvider_->GetClientCredentials(ssl) : false;
}

SSLTlsClient::SSLTlsClient(std::string domain, std::shared_ptr<SSLCertificateVerifyer> verifyer,
                           std::shared_ptr<IClientCredentialsProvider> credProvider,
                           std::vector<std::string> hostNames, std::vector<std::string> protocols)
    : domain_(std::move(domain)),
      verifyer_(std::move(verifyer)),
      credProvider_(std::move(credProvider)),
      hostNames_(std::move(hostNames)),
      protocols_(std::move(protocols)) {}

std::unique_ptr<SSLTlsAuthentication> SSLTlsClient::GetAuthentication() const {
  return std::make_unique<SSLTlsAuthentication>(domain_, verifyer_, credProvider_);
}

SSLClientExtensions SSLTlsClient::GetClientExtensions() const {
  SSLClientExtensions ext;
  for (const auto& h : hostNames_)
    if (!h.empty() && !IsIpLiteral(h)) ext.serverNames.push_back(h);
  ext.protocols = protocols_;
  return ext;
}

void SSLTlsClient::Apply(SSL* ssl) const {
  SSLClientExtensions ext = GetClientExtensions();
  // Only the first remaining name is sent, even when several were given.
  if (!ext.serverNames.empty() && SSL_set_tlsext_host_name(ssl, ext.serverNames.front().c_str()) != 1)
    throw IOError("TLS server name: " + OpenSslError());
  if (!ext.protocols.empty()) {
    std::string wire;
    for (const auto& p : ext.protocols) {
      // Each name follows a single length byte, so "http/1.1" becomes the byte 8 and its 8
      // characters; an empty name or one over 255 bytes cannot be encoded.
      if (p.empty() || p.size() > 255) continue;
      wire.push_back(static_cast<char>(p.size()));
      wire += p;
    }
    // SSL_set_alpn_protos answers 0 on success.
    if (SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size())) != 0)
      throw IOError("TLS protocol negotiation: " + OpenSslError());
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Refuses patterns such as "w*.example.com", while "*.example.com" still matches.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int ok = IsIpLiteral(domain_) ? X509_VERIFY_PARAM_set1_ip_asc(param, domain_.c_str())
                                : SSL_set1_host(ssl, domain_.c_str());
  if (ok != 1) throw IOError("TLS expected host " + domain_ + ": " + OpenSslError());
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);  // no client certificate unless a provider gives one
}

void SSLTlsClient::CheckServer(SSL* ssl) const {
  SSLServerCertificate cert;
  cert.leaf = SSL_get0_peer_certificate(ssl);
  // OpenSSL reports X509_V_OK when the peer sent no certificate, so -1 keeps that case from
  // looking verified.
  cert.verifyResult = cert.leaf ? SSL_get_verify_result(ssl) : -1;
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl)) {
    // These pointers are borrowed from the connection and must not be freed or kept beyond it.
    for (int i = 0; i < sk_X509_num(chain); ++i) cert.chain.push_back(sk_X509_value(chain, i));
  }
  GetAuthentication()->NotifyServerCertificate(cert);
}

}  // namespace Core
