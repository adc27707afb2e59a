#!/usr/bin/env bash
# Makes the certificates of the TLS tests in DIR (which must exist), with openssl:
#   ca.pem          the test authority, which the tests trust
#   good.*          for 127.0.0.1 (IP SAN) and localhost, under ca
#   expired.*       the same names under ca, valid until a day before it was made
#   wrong-host.*    under ca, for another host name only
#   untrusted.*     for 127.0.0.1 and localhost, under an authority nobody trusts
#   self-signed.*   for 127.0.0.1 and localhost, signed by its own key
# Each server's .pem holds its certificate; .key its key. P-256 keys: quick to make.
set -euo pipefail
cd "$1"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

authority() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 30 -subj "/CN=nplayer test $1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

# server NAME AUTHORITY DAYS SUBJECT_ALT_NAMES
server() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=nplayer test $1" -out "$1.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$3" \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

loopback="IP:127.0.0.1,DNS:localhost"
authority ca
authority other-ca
server good ca 30 "$loopback"
server expired ca -1 "$loopback"
server wrong-host ca 30 "DNS:elsewhere.invalid"
server untrusted other-ca 30 "$loopback"
key self-signed
openssl req -x509 -new -key self-signed.key -out self-signed.pem -days 30 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=$loopback"
