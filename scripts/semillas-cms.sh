#!/usr/bin/env bash
# Makes the seeds of the cms fuzz target (fuzz/semillas/cms/) with the openssl tool: a small P-256
# PKI in a temporary folder, whose keys are thrown away, and the CMS that openssl writes with it
# (CAdES, default attributes, no attributes, BER streaming) beside the bare certificates.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/fuzz/semillas/cms"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ossl() { openssl "$@" >/dev/null 2>&1; }
ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout raiz.key -out raiz.pem -days 3650 \
  -subj "/C=AR/O=Kiv/CN=Raiz" -addext keyUsage=critical,keyCertSign
ossl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout firmante.key -out firmante.csr -utf8 \
  -subj "/C=AR/serialNumber=12345678/CN=Ana Pérez"
printf 'keyUsage=critical,digitalSignature\nsubjectKeyIdentifier=hash\n' > ee.ext
ossl x509 -req -in firmante.csr -CA raiz.pem -CAkey raiz.key -set_serial 0x80 -days 825 -out firmante.pem -extfile ee.ext
printf 'contenido firmado' > contenido.bin
mkdir -p "$out"
rm -f "$out"/*
ossl x509 -in firmante.pem -outform DER -out "$out/certificado.der"
ossl x509 -in raiz.pem -outform DER -out "$out/raiz.der"
firmar() { ossl cms -sign -binary -md sha256 -in contenido.bin -signer firmante.pem -inkey firmante.key -certfile raiz.pem "$@"; }
firmar -cades -outform DER -out "$out/cades.der"
firmar -outform DER -out "$out/atributos.der"
firmar -noattr -outform DER -out "$out/sin-atributos.der"
firmar -keyid -cades -outform DER -out "$out/por-clave.der"
firmar -cades -stream -outform DER -out "$out/ber-indefinido.der"
ls "$out"
