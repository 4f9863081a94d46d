/*
 * Builds a two-level certificate chain in memory with OpenSSL: a self-signed authority first, then
 * a server certificate signed with the authority's key. Both go through makeCertificate, where a
 * null issuer selects the authority's form. The results are turned into PEM strings, and a step
 * that fails its check throws, while the smart pointers release what was already made.
 */
#include "support/test_certificates.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace tolvo::test {

namespace {

using keyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using certificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// RSA rather than elliptic-curve keys: RSA signatures have one fixed length,
// and Wine's certificate chain check now and then rejects a valid ECDSA one.
keyPtr makeKey() {
  keyPtr key(EVP_RSA_gen(2048), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so the extension created here still has to be freed.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by the issuer (itself
// when `issuer` is null).
certificatePtr makeCertificate(long serial, EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  certificatePtr certificate(X509_new(), X509_free);
  X509* c = certificate.get();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago, which tolerates small clock differences, until two days from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2 * 24 * 3600);
  X509_set_pubkey(c, key);
  // This pointer refers to the name inside the certificate, so the entry is added in place. It
  // must be filled before a self-signed certificate copies it as its issuer.
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
  // The subject identifier must come first: a self-signed certificate is its own issuer, and
  // "keyid:always" reads the identifier from the issuer's certificate.
  addExtension(c, context, NID_subject_key_identifier, "hash");
  addExtension(c, context, NID_authority_key_identifier, "keyid:always");
  if (issuer == nullptr) {
    addExtension(c, context, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c, context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(c, context, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, context, NID_key_usage, "critical,digitalSignature");
    addExtension(c, context, NID_ext_key_usage, "serverAuth");
    // Clients compare the address they connect to with these entries, and a numeric address needs
    // one of the IP kind.
    addExtension(c, context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field and extension set above. The call
  // returns the signature's length, hence the test for more than zero.
  check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

// Runs a PEM writer against a memory BIO. The data pointer belongs to that BIO, so the bytes are
// copied into the string before it is freed.
template <class Write>
std::string toPem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(write(bio.get()) == 1, "PEM encoding");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

testCertificates makeTestCertificates() {
  const keyPtr authorityKey = makeKey();
  const certificatePtr authority = makeCertificate(1, authorityKey.get(), "Tolvo Test CA", nullptr, nullptr);
  const keyPtr serverKey = makeKey();
  const certificatePtr server = makeCertificate(2, serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get());
  return {
      toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, authority.get()); }),
      toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }),
      toPem([&](BIO* bio) {
        // With no cipher and no passphrase given, the key is written unencrypted, so a server can
        // load it without a prompt.
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
      }),
  };
}

}  // namespace tolvo::test
