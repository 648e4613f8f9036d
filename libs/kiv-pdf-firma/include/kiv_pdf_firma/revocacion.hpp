#pragma once
// What the revocation look-ups of a chain found, for the document security store.

#include "kiv_pdf_firma/der.hpp"

#include <string>
#include <vector>

namespace kiv_pdf_firma::revocacion {

struct DatosRevocacion {
  std::vector<der::Bytes> certificados;  // to store: the chain and the responders' certificates
  std::vector<der::Bytes> ocsp;          // accepted OCSP answers
  std::vector<der::Bytes> crl;           // accepted CRLs
  std::vector<std::string> sin_datos;    // certificates nothing usable was found for
  std::vector<std::string> revocados;    // certificates found revoked
};

}  // namespace kiv_pdf_firma::revocacion
