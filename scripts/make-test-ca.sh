#!/bin/sh
# Creates a throwaway certificate authority and a server certificate for
# "localhost" signed by it, for the local documents-service emulator.
#
#   scripts/make-test-ca.sh DIR
#
# Writes into DIR:
#   ca.pem, ca.key    the CA certificate (PEM) and its private key
#   ca.der            the CA certificate in DER form (for the Windows root store)
#   server.pem        the server certificate (DNS:localhost, IP:127.0.0.1)
#   server.key        its private key
#
# Does nothing when DIR already holds all five files. Callers at once (parallel tests) take
# turns on a lock beside DIR, and the set is made in a private folder and renamed into
# place in one step: no reader ever sees a certificate beside another set's key, nor a
# half-made set. Keys are RSA 2048,
# signatures SHA-256; both certificates start one day in the past (so that a
# clock a little behind does not reject them) and last about two years.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
files="ca.pem ca.key ca.der server.pem server.key"

complete() {
    for f in $files; do
        [ -s "$dir/$f" ] || return 1
    done
}
complete && exit 0

command -v openssl >/dev/null 2>&1 || { echo "$0: openssl not found" >&2; exit 1; }
dir=${dir%/}
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
complete && exit 0
work=$(mktemp -d "$dir.making.XXXXXX")
trap 'rm -rf "$work" "$dir.stale"' EXIT INT TERM

# openssl ca takes explicit start and end dates (YYYYMMDDHHMMSSZ).
stamp() {
    # $1: offset in days (may be negative)
    date -u -d "$1 days" +%Y%m%d%H%M%SZ 2>/dev/null ||
        date -u -v"$1"d +%Y%m%d%H%M%SZ
}
start=$(stamp -1)
ca_end=$(stamp 730)
server_end=$(stamp 729)

mkdir "$work/newcerts"
: > "$work/index.txt"
cat > "$work/openssl.cnf" <<EOF
[ ca ]
default_ca = test_ca

[ test_ca ]
database = $work/index.txt
new_certs_dir = $work/newcerts
rand_serial = yes
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
preserve = yes
email_in_dn = no

[ any_name ]
commonName = supplied
organizationName = optional

[ req ]
distinguished_name = req_name
prompt = no

[ req_name ]
CN = unused

[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ server_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
EOF

quiet() {
    # Runs openssl quietly; shows its output only when it fails.
    if ! "$@" > "$work/log" 2>&1; then
        cat "$work/log" >&2
        exit 1
    fi
}

cnf="$work/openssl.cnf"

quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/ca.key"
quiet openssl req -config "$cnf" -new -key "$work/ca.key" \
    -subj "/O=Paperlift tests/CN=Paperlift throwaway test CA" -out "$work/ca.csr"
quiet openssl ca -batch -config "$cnf" -selfsign -keyfile "$work/ca.key" \
    -in "$work/ca.csr" -out "$work/ca.pem" -notext -extensions ca_ext \
    -startdate "$start" -enddate "$ca_end"

quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/server.key"
quiet openssl req -config "$cnf" -new -key "$work/server.key" \
    -subj "/O=Paperlift tests/CN=localhost" -out "$work/server.csr"
quiet openssl ca -batch -config "$cnf" -cert "$work/ca.pem" -keyfile "$work/ca.key" \
    -in "$work/server.csr" -out "$work/server.pem" -notext -extensions server_ext \
    -startdate "$start" -enddate "$server_end"

quiet openssl x509 -in "$work/ca.pem" -outform DER -out "$work/ca.der"
quiet openssl verify -CAfile "$work/ca.pem" "$work/server.pem"

chmod 600 "$work/ca.key" "$work/server.key"
rm -rf "$work/newcerts" "$work/index.txt"* "$work/openssl.cnf" "$work"/*.csr "$work/log"

# A folder an interrupted run left incomplete is moved aside, then the new set moved in.
if [ -e "$dir" ]; then
    rm -rf "$dir.stale"
    mv -T "$dir" "$dir.stale"
fi
mv -T "$work" "$dir"
