#!/usr/bin/env bash
# Makes the placeholder device roots and the device chains of the tests with
# the openssl command-line tool: make_device_pki.sh OUT_DIR AUDIO_ONLY_OID.
# Placeholder builds trust these roots; product builds name the real root
# PEM files in DEVICE_ROOT_CERT_PEMS instead. Keys stay in a temporary
# directory and are gone when the script ends.
#
# Output: device_root_1.pem, device_root_2.pem (self-signed roots, PEM);
# test/*.der: inter (from root 1), inter_audio (from root 2, listing the
# audio-only policy), leaf and leaf_audio (digitalSignature, commonName),
# leaf_cert_sign (keyCertSign only, so also a CA), leaf_no_cn (organizationName only);
# and a device for end-to-end sessions: leaf_session (from inter, common name
# "Dock 001A2B3C4D5E") with its key, test/leaf_session.pk8 (PKCS #8, DER).
# Leaves are valid from 2020-01-01 to 2040-01-01.
set -euo pipefail

out="$1"
audio_oid="$2"
mkdir -p "$out/test"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

start=200101000000Z
end=400101000000Z
root_end=491231235959Z

cat > ca.cnf <<CNF
[ca]
default_ca = device_ca
[device_ca]
database = index.txt
new_certs_dir = .
serial = serial
policy = any
unique_subject = no
copy_extensions = none
email_in_dn = no
[any]
commonName = optional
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
[inter_audio]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = ${audio_oid}
[leaf]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
[leaf_cert_sign]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
CNF

: > index.txt
echo 1000 > serial

rsa() {
  openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -out "$1.key" 2>/dev/null ||
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
      -out "$1.key" 2>/dev/null
}

csr() {  # name, subject
  openssl req -new -config ca.cnf -key "$1.key" -subj "$2" -out "$1.csr"
}

sign() {  # name, issuer, extensions section, end
  local name="$1" issuer="$2" section="$3" to="$4"
  local self=()
  if [ "$issuer" = "$name" ]; then self=(-selfsign); fi
  openssl ca -batch -notext -config ca.cnf -extensions "$section" \
    -cert "$issuer.pem" -keyfile "$issuer.key" "${self[@]}" \
    -startdate "$start" -enddate "$to" -md sha256 \
    -in "$name.csr" -out "$name.pem" 2>/dev/null
}

root() {  # name, common name
  rsa "$1"
  csr "$1" "/CN=$2/O=Ondrel Placeholder"
  openssl req -new -x509 -config ca.cnf -key "$1.key" -subj "/CN=seed" \
    -days 1 -out "$1.pem"
  sign "$1" "$1" root "$root_end"
  openssl x509 -in "$1.pem" -outform PEM -out "$out/$1.pem"
}

cert() {  # name, subject, issuer, section
  rsa "$1"
  csr "$1" "$2"
  sign "$1" "$3" "$4" "$end"
  openssl x509 -in "$1.pem" -outform DER -out "$out/test/$1.der"
}

root device_root_1 "Placeholder Device Root 1"
root device_root_2 "Placeholder Device Root 2"
cert inter "/CN=Device Intermediate" device_root_1 inter
cert inter_audio "/CN=Device Intermediate Audio" device_root_2 inter_audio
cert leaf "/CN=AA:BB:CC:DD:EE:FF/O=Ondrel" inter leaf
cert leaf_audio "/CN=11:22:33:44:55:66" inter_audio leaf
cert leaf_cert_sign "/CN=AA:BB:CC:00:00:01" inter leaf_cert_sign
cert leaf_no_cn "/O=Ondrel" inter leaf
cert leaf_session "/CN=Dock 001A2B3C4D5E/O=Ondrel" inter leaf
openssl pkcs8 -topk8 -nocrypt -outform DER -in leaf_session.key \
  -out "$out/test/leaf_session.pk8"
