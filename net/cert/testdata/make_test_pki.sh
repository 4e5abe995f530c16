#!/usr/bin/env bash
# Makes the small test PKI of the certificate tests with the openssl
# command-line tool, into the directory given as the only argument.
# Validity dates are fixed (2020-01-01 .. 2040-01-01, one expired leaf), so
# the tests verify at explicit times and never read the clock.
#
# Output (DER unless noted): root_rsa, root_ec (self-signed anchors),
# inter_ec (P-256, from root_rsa), inter_nc (name constraints and policies,
# from root_rsa), leaf_p256 / leaf_p384 / leaf_k256 / leaf_rsa2047 /
# leaf_sha1 / leaf_pss / leaf_expired / leaf_nc_ok / leaf_nc_bad /
# leaf_server (various keys, signatures and EKUs), chain.pem (leaf_p256,
# inter_ec, root_rsa as PEM), chain.p7b (the same as a PKCS #7 bag, DER).
set -euo pipefail

out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

start=200101000000Z
end=400101000000Z

cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
policy = any
unique_subject = no
copy_extensions = none
email_in_dn = no
[any]
commonName = supplied
organizationName = optional
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[inter_nc]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
nameConstraints = critical, permitted;DNS:allowed.test
certificatePolicies = 1.3.6.1.4.1.99999.1
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
[leaf_nc_ok]
basicConstraints = critical, CA:false
extendedKeyUsage = clientAuth
subjectAltName = DNS:a.allowed.test
certificatePolicies = 1.3.6.1.4.1.99999.1
[leaf_nc_bad]
basicConstraints = critical, CA:false
extendedKeyUsage = clientAuth
subjectAltName = DNS:a.other.test
certificatePolicies = 1.3.6.1.4.1.99999.1
CNF

: > index.txt
echo 1000 > serial

key() {  # name, genpkey arguments...
  local name="$1"
  shift
  openssl genpkey -quiet "$@" -out "$name.key" 2>/dev/null ||
    openssl genpkey "$@" -out "$name.key" 2>/dev/null
}

csr() {  # name, common name
  openssl req -new -config ca.cnf -key "$1.key" -subj "/CN=$2/O=Test PKI" \
    -out "$1.csr"
}

# name, issuer, extensions section, start, end, [extra ca arguments]
sign() {
  local name="$1" issuer="$2" section="$3" from="$4" to="$5"
  shift 5
  local self=()
  if [ "$issuer" = "$name" ]; then self=(-selfsign); fi
  openssl ca -batch -notext -config ca.cnf -extensions "$section" \
    -cert "$issuer.pem" -keyfile "$issuer.key" "${self[@]}" \
    -startdate "$from" -enddate "$to" -md sha256 "$@" \
    -in "$name.csr" -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -outform DER -out "$out/$name.der"
}

rsa() { key "$1" -algorithm RSA -pkeyopt "rsa_keygen_bits:$2"; }
ec() { key "$1" -algorithm EC -pkeyopt "ec_paramgen_curve:$2"; }

rsa root_rsa 2048
csr root_rsa "Test Root RSA"
openssl req -new -x509 -config ca.cnf -key root_rsa.key -subj "/CN=seed" \
  -days 1 -out root_rsa.pem
sign root_rsa root_rsa root "$start" "$end"

ec root_ec P-256
csr root_ec "Test Root EC"
openssl req -new -x509 -config ca.cnf -key root_ec.key -subj "/CN=seed" \
  -days 1 -out root_ec.pem
sign root_ec root_ec root "$start" "$end"

ec inter_ec P-256
csr inter_ec "Test Intermediate EC"
sign inter_ec root_rsa inter "$start" "$end"

ec inter_nc P-256
csr inter_nc "Test Intermediate Constrained"
sign inter_nc root_rsa inter_nc "$start" "$end"

ec leaf_p256 P-256
csr leaf_p256 "leaf p256"
sign leaf_p256 inter_ec leaf "$start" "$end"

ec leaf_p384 secp384r1
csr leaf_p384 "leaf p384"
sign leaf_p384 inter_ec leaf "$start" "$end"

ec leaf_k256 secp256k1
csr leaf_k256 "leaf k256"
sign leaf_k256 inter_ec leaf "$start" "$end"

rsa leaf_rsa2047 2047
csr leaf_rsa2047 "leaf rsa2047"
sign leaf_rsa2047 inter_ec leaf "$start" "$end"

ec leaf_sha1 P-256
csr leaf_sha1 "leaf sha1"
sign leaf_sha1 root_rsa leaf "$start" "$end" -md sha1

ec leaf_pss P-256
csr leaf_pss "leaf pss"
sign leaf_pss root_rsa leaf "$start" "$end" \
  -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32

ec leaf_expired P-256
csr leaf_expired "leaf expired"
sign leaf_expired inter_ec leaf 200101000000Z 210101000000Z

ec leaf_server P-256
csr leaf_server "leaf server"
sign leaf_server inter_ec leaf_server "$start" "$end"

ec leaf_nc_ok P-256
csr leaf_nc_ok "leaf nc ok"
sign leaf_nc_ok inter_nc leaf_nc_ok "$start" "$end"

ec leaf_nc_bad P-256
csr leaf_nc_bad "leaf nc bad"
sign leaf_nc_bad inter_nc leaf_nc_bad "$start" "$end"

for c in leaf_p256 inter_ec root_rsa; do
  openssl x509 -in "$c.pem" -outform PEM
done > "$out/chain.pem"
openssl crl2pkcs7 -nocrl -certfile "$out/chain.pem" -outform DER \
  -out "$out/chain.p7b"
