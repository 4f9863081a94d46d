#pragma once
// The mock service over HTTPS: its certificate signed by a throwaway
// authority, that authority written as a CA bundle file for the client to
// trust, and a bundle of another authority, which trusts nothing the server
// shows.
#include <string>

#include "support/mock_service.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace tolvo::test {

struct httpsMockService {
  httpsMockService();

  testCertificates certificates;
  TempDir dir;
  std::string trustedBundle;  // the file names, for CURL_CA_BUNDLE
  std::string otherBundle;
  mockService service;
  // "https://localhost:<port>/v1": the service by its name, which its
  // certificate carries beside 127.0.0.1. curl's Schannel, given a CA
  // bundle, matches a server's certificate against DNS names only.
  std::string baseURL;
};

}  // namespace tolvo::test
