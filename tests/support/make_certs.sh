#!/usr/bin/env bash
# Makes the certificates of the HTTPS tests in the folder $1:
#   ca.pem                    the test CA that the tests trust
#   good.pem / good.key       test.local, localhost, 127.0.0.1 and ::1, signed by the CA
#   wrong.pem / wrong.key     other.invalid only, signed by the CA
#   expired.pem / expired.key test.local and 127.0.0.1, signed by the CA, expired in 2020
#   rogue.pem / rogue.key     test.local and 127.0.0.1, signed by a CA nobody trusts
# and the marker "done" once all are there.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

make_ca() {  # name subject
  q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

leaf_ext() {  # file san
  cat >"$1" <<EOF
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$2
EOF
}

make_leaf() {  # name ca san cn
  leaf_ext "$1.ext" "$3"
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$4"
  q openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 365 \
    -extfile "$1.ext" -out "$1.pem"
}

make_ca ca "Runtime Test CA"
make_ca rogue_ca "Untrusted Test CA"
make_leaf good ca "DNS:test.local,DNS:localhost,IP:127.0.0.1,IP:::1" test.local
make_leaf wrong ca "DNS:other.invalid" other.invalid
make_leaf rogue rogue_ca "DNS:test.local,IP:127.0.0.1,IP:::1" test.local

# An expired leaf needs dates in the past, which only "openssl ca" sets.
mkdir -p ca_db
: >ca_db/index.txt
echo 1000 >ca_db/serial
leaf_ext expired.ext "DNS:test.local,IP:127.0.0.1,IP:::1"
cat >ca.cnf <<EOF
[ca]
default_ca = test
[test]
database = ca_db/index.txt
serial = ca_db/serial
new_certs_dir = ca_db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
EOF
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout expired.key -out expired.csr -subj "/CN=test.local"
q openssl ca -batch -config ca.cnf -in expired.csr -out expired.pem -extfile expired.ext \
  -startdate 20200101000000Z -enddate 20200201000000Z -notext
touch done
