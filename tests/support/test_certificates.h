#pragma once
// A throwaway certificate authority made at test time, and a server
// certificate it signed for 127.0.0.1 and localhost, all in PEM form.
#include <string>

namespace tolvo::test {

struct testCertificates {
  std::string authorityPem;          // trust this (a CA bundle file) to accept the server
  std::string serverCertificatePem;  // the server's certificate
  std::string serverKeyPem;          // the server's private key
};

testCertificates makeTestCertificates();

}  // namespace tolvo::test
