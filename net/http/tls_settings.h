// The client side of TLS for HTTPS connections: the trust store setting and the settings objects
// handed to the TLS engine (OpenSSL) for one handshake.
//
//   SSLTrustStore          process-wide setting: the system's trusted roots, plus any CA files
//                          added (tests add their own CA). There is no switch that turns
//                          certificate verification off.
//   SSLTlsClient           for one connection: the domain, the host names sent as server name
//                          indication, the protocols offered by ALPN ("http/1.1"), the verifier
//                          and the client-credential provider (none: no client certificate).
//   SSLTlsAuthentication   the verifier's side: NotifyServerCertificate judges the server's
//                          chain and raises when it is refused.
//   SSLCertificateVerifyer checks a server chain for a domain; SSLDefaultCertificateVerifyer
//                          accepts exactly what OpenSSL verified against the trusted roots with
//                          the domain as the expected host name (or IP address).
//
// SNI is sent only for host names: an IP literal is never put in the server-name extension.
// Failure: SSLTlsClient::Apply and NotifyServerCertificate raise Core::IOError with the reason.
// Thread-safety: SSLTrustStore's calls may be made from any thread (they lock); the context it
// answers is shared and may be used from any thread. The per-connection objects are used by
// the one connection that made them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

typedef struct ssl_st SSL;
typedef struct x509_st X509;

namespace Core {

class SSLTrustStore {
 public:
  SSLTrustStore() = delete;

  // Adds a PEM file of CA certificates to the trusted roots, beside the system's store.
  // Raises IOError when the file cannot be read as PEM certificates.
  static void AddTrustedCertificateFile(const std::string& path);
  // Back to the system's store alone.
  static void ResetToSystem();
  // The client context with the current trust; rebuilt after a change, shared otherwise.
  static std::shared_ptr<boost::asio::ssl::context> ClientContext();
};

// What the server sent and what OpenSSL concluded about it.
struct SSLServerCertificate {
  X509* leaf = nullptr;                // owned by the connection; valid during the call
  std::vector<X509*> chain;            // as sent by the server, leaf first
  long verifyResult = -1;              // X509_V_OK (0) when the chain and the name verified
};

class SSLCertificateVerifyer {
 public:
  virtual ~SSLCertificateVerifyer() = default;
  virtual bool IsValid(const std::string& domain, const SSLServerCertificate& certificate) = 0;
};

class SSLDefaultCertificateVerifyer final : public SSLCertificateVerifyer {
 public:
  bool IsValid(const std::string& domain, const SSLServerCertificate& certificate) override;
};

class IClientCredentialsProvider {
 public:
  virtual ~IClientCredentialsProvider() = default;
  // Installs a client certificate on the connection; false when it has none to give.
  virtual bool GetClientCredentials(SSL* ssl) = 0;
};

class SSLTlsAuthentication {
 public:
  SSLTlsAuthentication(std::string domain, std::shared_ptr<SSLCertificateVerifyer> verifyer,
                       std::shared_ptr<IClientCredentialsProvider> credProvider);

  // Raises IOError("Certificate refused for " + domain + ...) when the verifier refuses.
  void NotifyServerCertificate(const SSLServerCertificate& serverCertificate);
  // Asks the provider; without one no client certificate is sent.
  bool GetClientCredentials(SSL* ssl);

 private:
  // constant after construction
  const std::string domain_;
  const std::shared_ptr<SSLCertificateVerifyer> verifyer_;
  const std::shared_ptr<IClientCredentialsProvider> credProvider_;
};

struct SSLClientExtensions {
  std::vector<std::string> serverNames;  // server name indication, host names only
  std::vector<std::string> protocols;    // application-layer protocol negotiation
};

class SSLTlsClient {
 public:
  SSLTlsClient(std::string domain, std::shared_ptr<SSLCertificateVerifyer> verifyer,
               std::shared_ptr<IClientCredentialsProvider> credProvider,
               std::vector<std::string> hostNames, std::vector<std::string> protocols);

  std::unique_ptr<SSLTlsAuthentication> GetAuthentication() const;
  SSLClientExtensions GetClientExtensions() const;

  // Sets the extensions and the expected host (name or IP address) on one OpenSSL connection
  // before its handshake.
  void Apply(SSL* ssl) const;
  // After the handshake: hands the server's chain and OpenSSL's verdict to the verifier.
  void CheckServer(SSL* ssl) const;

  const std::string& Domain() const { return domain_; }
  const std::vector<std::string>& HostNames() const { return hostNames_; }
  const std::vector<std::string>& ClientSupportedProtocols() const { return protocols_; }

 private:
  // constant after construction
  const std::string domain_;
  const std::shared_ptr<SSLCertificateVerifyer> verifyer_;
  const std::shared_ptr<IClientCredentialsProvider> credProvider_;
  const std::vector<std::string> hostNames_;
  const std::vector<std::string> protocols_;
};

}  // namespace Core
