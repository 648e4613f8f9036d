#!/usr/bin/env bash
# Makes the seeds of the servicios fuzz target (fuzz/semillas/servicios/) with the openssl tool: a
# small P-256 PKI in a temporary folder, whose keys are thrown away, whose end certificate names an
# OCSP responder and a CRL point; each seed is that certificate and its issuer, each after its
# length in two bytes, then an answer: openssl ocsp's (good, revoked, by key), openssl ca's CRL; and
# openssl ts's answer and token with an empty chain.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/fuzz/semillas/servicios"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ossl() { openssl "$@" >/dev/null 2>&1; }
ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
ossl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 3650 -subj "/O=Kiv/CN=AC" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
ossl req -new "${ec[@]}" -keyout ee.key -out ee.csr -subj "/CN=Firmante" -config /dev/null
printf 'keyUsage=critical,digitalSignature\nauthorityInfoAccess=OCSP;URI:http://127.0.0.1/ocsp\ncrlDistributionPoints=URI:http://127.0.0.1/ac.crl\n' > ee.ext
ossl x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 0x1001 -days 825 -out ee.pem -extfile ee.ext
ossl req -new -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=TSA" -config /dev/null
printf 'extendedKeyUsage=critical,timeStamping\n' > tsa.ext
ossl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -set_serial 0x1002 -days 825 -out tsa.pem -extfile tsa.ext
ossl x509 -in ee.pem -outform DER -out ee.der
ossl x509 -in ca.pem -outform DER -out ca.der
printf 'V\t351231235959Z\t\t1001\tunknown\t/CN=Firmante\n' > bueno.txt
printf 'R\t351231235959Z\t240101000000Z\t1001\tunknown\t/CN=Firmante\n' > revocado.txt
printf '[ca]\ndefault_ca = ac\n[ac]\ndatabase = revocado.txt\ncertificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\ndefault_crl_days = 3650\n' > ca.cnf
ossl ocsp -issuer ca.pem -cert ee.pem -no_nonce -reqout pedido.der
responder() { ossl ocsp -index "$1" -CA ca.pem -rsigner ca.pem -rkey ca.key -ndays 1 -reqin pedido.der -respout "$2" "${@:3}"; }
responder bueno.txt ocsp-bueno.der
responder revocado.txt ocsp-revocado.der
responder bueno.txt ocsp-por-clave.der -resp_key_id -resp_no_certs
ossl ca -gencrl -config ca.cnf -out ac.crl.pem
ossl crl -in ac.crl.pem -outform DER -out crl.der
printf '[tsa]\ndefault_tsa = t\n[t]\nserial = serie\nsigner_cert = tsa.pem\nsigner_key = tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4\ndigests = sha256\nordering = yes\n' > tsa.cnf
echo 01 > serie
printf 'una firma' > firma.bin
ossl ts -query -data firma.bin -sha256 -cert -out consulta.tsq
ossl ts -reply -config tsa.cnf -queryfile consulta.tsq -out respuesta.tsr
ossl ts -reply -config tsa.cnf -queryfile consulta.tsq -token_out -out token.der
largo() { printf "\\x$(printf %02x $(($1 >> 8)))\\x$(printf %02x $(($1 & 255)))"; }
cadena() { largo "$(stat -c %s ee.der)"; cat ee.der; largo "$(stat -c %s ca.der)"; cat ca.der; }
mkdir -p "$out"
rm -f "$out"/*
for r in ocsp-bueno ocsp-revocado ocsp-por-clave crl; do { cadena; cat "$r.der"; } > "$out/$r.bin"; done
{ printf '\0\0\0\0'; cat respuesta.tsr; } > "$out/tsa-respuesta.bin"
cp token.der "$out/tsa-token.bin"
ls "$out"
