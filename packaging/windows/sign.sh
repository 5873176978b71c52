#!/usr/bin/env bash
# Signs one Windows file (executable, installer, uninstaller or MSI package)
# with Authenticode, in place, using osslsigncode; or says plainly that it
# stays unsigned. Run by the build for every file it ships.
#
# Usage: sign.sh FILE [COPY]
#   COPY, when given, receives a copy of FILE as it ends up (makensis hands
#   over its uninstaller in a temporary file; the build keeps it for checks).
#
# The signing identity comes from the environment of the build, never from
# the repository, and never reaches a log or a command line:
#   ORVO_SIGN_PKCS12          the PKCS#12 file holding the certificate and key
#   ORVO_SIGN_PASSWORD_FILE   a file holding its password, or
#   ORVO_SIGN_PASSWORD        the password itself (handed to osslsigncode
#                             through a pipe)
#   ORVO_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional; off by
#                             default, as it needs the network)
set -euo pipefail

file="$1"
copy="${2:-}"
name="$(basename "${copy:-${file%.part}}")"

if [ -z "${ORVO_SIGN_PKCS12:-}" ]; then
  echo "UNSIGNED: $name (no ORVO_SIGN_PKCS12 given: Windows will warn about this file)" >&2
else
  if [ ! -r "$ORVO_SIGN_PKCS12" ]; then
    echo "sign: cannot read the PKCS#12 file named by ORVO_SIGN_PKCS12" >&2
    exit 1
  fi
  args=(sign -pkcs12 "$ORVO_SIGN_PKCS12" -h sha256 -n "Agente Orvo" -in "$file" -out "$file.signing")
  if [ -n "${ORVO_SIGN_TIMESTAMP_URL:-}" ]; then args+=(-ts "$ORVO_SIGN_TIMESTAMP_URL"); fi
  rm -f "$file.signing"
  status=0
  if [ -n "${ORVO_SIGN_PASSWORD_FILE:-}" ]; then
    osslsigncode "${args[@]}" -readpass "$ORVO_SIGN_PASSWORD_FILE" >/dev/null || status=$?
  elif [ -n "${ORVO_SIGN_PASSWORD:-}" ]; then
    # printf is a shell builtin: the password is on no process's command line.
    osslsigncode "${args[@]}" -readpass <(printf '%s' "$ORVO_SIGN_PASSWORD") >/dev/null || status=$?
  else
    osslsigncode "${args[@]}" >/dev/null || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    rm -f "$file.signing"
    echo "sign: osslsigncode could not sign $name (exit $status)" >&2
    exit 1
  fi
  mv -f "$file.signing" "$file"
  echo "signed: $name" >&2
fi

if [ -n "$copy" ]; then cp -f "$file" "$copy"; fi
