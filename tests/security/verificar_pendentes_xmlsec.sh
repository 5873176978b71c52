#!/bin/sh
# verificar_pendentes_xmlsec.sh XMLSEC1 FOLDER
# Verifies, on the host, the documents a Windows test signed under Wine and
# left in FOLDER (see xml_sign_xmlsec_windows.cc): NNN-aceita.xml must verify
# against NNN-ca.pem with the arguments in NNN.args, NNN-recusa.xml must not.
# An empty folder fails: it means nothing was checked.
set -u
xmlsec1=$1
pasta=$2
total=0
erros=0
for xml in "$pasta"/*-aceita.xml "$pasta"/*-recusa.xml; do
  [ -e "$xml" ] || continue
  total=$((total + 1))
  base=${xml%-*.xml}
  # shellcheck disable=SC2046 # the arguments are one a line, none with a space
  saida=$("$xmlsec1" --verify --trusted-pem "$base-ca.pem" $(cat "$base.args") "$xml" 2>&1)
  codigo=$?
  case $xml in
    *-aceita.xml)
      if [ $codigo -ne 0 ] || ! printf '%s' "$saida" | grep -q OK; then
        echo "not verified: $xml"; echo "$saida"; erros=$((erros + 1))
      fi ;;
    *)
      if [ $codigo -eq 0 ]; then
        echo "verified, but must be refused: $xml"; echo "$saida"; erros=$((erros + 1))
      fi ;;
  esac
done
if [ $total -eq 0 ]; then
  echo "no signed documents in $pasta"
  exit 1
fi
echo "$total documents, $erros wrong"
[ $erros -eq 0 ]
