#!/usr/bin/env bash
# Makes a code-signing identity for the Windows test build, in DIR: a test
# root of its own (root.pem), a certificate for code signing issued by it
# with its key in a PKCS#12 file (signer.p12) and the file's password
# (password, readable by its owner alone). Nothing here is trusted anywhere
# but by the test that names root.pem.
#
# Usage: windows_test_signing.sh DIR
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
umask 077
if [ -f signer.p12 ] && [ -f root.pem ] && [ -f password ]; then exit 0; fi
rm -f root.* signer.* password

openssl rand -hex 24 >password
openssl req -x509 -newkey rsa:3072 -nodes -keyout root.key -out root.pem -days 30 -sha256 \
  -subj "/C=BR/O=Orvo Teste/CN=Raiz de teste da assinatura de codigo" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr \
  -subj "/C=BR/O=Orvo Teste/CN=Agente Orvo (teste)" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >signer.ext
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -CAcreateserial -out signer.pem -days 30 \
  -sha256 -extfile signer.ext 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem -out signer.p12 \
  -passout file:password
rm -f root.key signer.key signer.csr root.srl
