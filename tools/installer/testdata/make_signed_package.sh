#!/usr/bin/env bash
# Builds a signed package with the standard tools: zips the content of
# STAGING_DIR (links kept as links), stores the trailer as the archive's
# comment and signs it with openssl. Then checks the result with unzip and
# openssl.
#   make_signed_package.sh STAGING_DIR PRIVATE_KEY PUBLIC_KEY OUT
set -euo pipefail
staging=$1 key=$2 pub=$3 out=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$staging" && zip -q -r -y -X "$work/archive.zip" .)

# No free bytes: the trailer is cookie, version, signature and its length.
length=278
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8)))"; }
size=$(stat -c %s "$work/archive.zip")
# The archive ends with an empty comment's length field; replace it.
head -c $((size - 2)) "$work/archive.zip" > "$work/signed"
le16 $length >> "$work/signed"
printf 'Zumbralink!\0\0\0\0\0\1\0\0\0' >> "$work/signed"
openssl dgst -sha256 -sign "$key" -out "$work/signature" "$work/signed"
cat "$work/signed" "$work/signature" > "$out"
le16 $length >> "$out"

openssl dgst -sha256 -verify "$pub" -signature "$work/signature" \
  "$work/signed" > /dev/null
unzip -tq "$out" > /dev/null
