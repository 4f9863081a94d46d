/*
 * Starts a mock HTTPS service with a freshly made certificate and writes two bundle files, its own
 * authority's and an unrelated one's.
 */
#include "support/https_mock_service.h"

namespace tolvo::test {
namespace {

mockOptions servingWith(const testCertificates& certificates) {
  mockOptions options;
  options.tlsCertificateAndKey = std::make_pair(certificates.serverCertificatePem, certificates.serverKeyPem);
  return options;
}

}  // namespace

// Members initialise in declared order: dir before the bundles written into it, service before its
// port is read.
httpsMockService::httpsMockService()
    : certificates(makeTestCertificates()),
      trustedBundle(dir.write("trusted-ca.pem", certificates.authorityPem).string()),
      otherBundle(dir.write("other-ca.pem", makeTestCertificates().authorityPem).string()),
      service(servingWith(certificates)),
      baseURL("https://localhost:" + std::to_string(service.port()) + "/v1") {}

}  // namespace tolvo::test
