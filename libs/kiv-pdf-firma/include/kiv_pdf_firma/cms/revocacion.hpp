#pragma once
// Revocation data for long-term validation: for each certificate of a chain, an OCSP answer of the
// responder it names or, failing that, its CRL, each accepted only after its checks.

#include "kiv_pdf_firma/cms/red.hpp"
#include "kiv_pdf_firma/der/der.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_firma {

// What the lookup found; every list keeps the order of insertion.
struct DatosRevocacion {
  // The input certificates, then those carried by accepted OCSP answers; none twice.
  std::vector<der::Bytes> certificados;
  // The accepted OCSP answers exactly as received, one per certificate answered.
  std::vector<der::Bytes> ocsp;
  // The accepted CRLs exactly as downloaded; none twice.
  std::vector<der::Bytes> crl;
  // Display names of the certificates left without an accepted answer or without their issuer.
  std::vector<std::string> sin_datos;
  // Display names of the certificates an accepted answer declares revoked.
  std::vector<std::string> revocados;
};

namespace cms::revocacion {

// Seconds since 1970-01-01 UTC.
using Reloj = std::function<std::int64_t()>;

// The current system time in seconds since 1970-01-01 UTC; a clock set before 1970 gives 0.
std::int64_t ahora();

// `certificados`: the chain to cover, its end certificate first. It never fails: every problem
// only leaves a certificate in `sin_datos`. A certificate whose issuer is not among the input gets
// no request. `reloj` is read at each check of an answer's times (tests fix it).
DatosRevocacion datos_revocacion(ClienteHttp& cliente, std::span<const der::Bytes> certificados,
                                 const Reloj& reloj = ahora);

// Whether stored answers and lists cover `cadena` (end certificate first, each one's issuer after
// it): every certificate that is not self-issued has an OCSP answer whose CertID names it, or a
// CRL its issuer made. A certificate whose issuer is not in the chain is never covered. Only the
// names are compared: nothing is fetched and no answer's signature or time is judged here.
bool cubre_cadena(std::span<const der::Bytes> cadena, std::span<const der::Bytes> ocsps,
                  std::span<const der::Bytes> crls);

}  // namespace cms::revocacion
}  // namespace kiv_pdf_firma
