#!/usr/bin/env bash
# Signing setup.exe with a throw-away self-signed certificate made here:
# scripts/sign with a certificate and key and with a PKCS#12 file and its
# password, its failures, and a fresh build that signs setup.exe itself.  The
# build's signed setup.exe is left in WORK/signed for the install test.
#   check_signing.sh SOURCE WORK SETUP_EXE [PAYLOAD_DIR]
set -uo pipefail
src=$1 work=$2 setup=$3 payload=${4:-}
sign=$src/scripts/sign
unset VELTO_SIGN_PASSWORD VELTO_SIGN_CERT VELTO_SIGN_KEY VELTO_SIGN_PKCS12 VELTO_SIGN_TIMESTAMP_URL

status=0
bad() { echo "FAIL: $*"; status=1; }
verified() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

rm -rf "$work"; mkdir -p "$work/signed"
# A code-signing certificate and its key; and the same in a PKCS#12 file
# under a password made for this run.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velto test signer" \
        -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || { echo "openssl cannot make a certificate"; exit 1; }
password="pw-$(openssl rand -hex 12)"
PW=$password openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
        -passout env:PW -out "$work/signer.p12" >/dev/null 2>&1 || { echo "openssl cannot make a PKCS#12 file"; exit 1; }

cp "$setup" "$work/unsigned.exe"
verified "$work/unsigned.exe" && bad "an unsigned setup.exe passes the verification"

# Certificate and key files; the input stays unsigned.
if bash "$sign" --cert "$work/cert.pem" --key "$work/key.pem" "$work/unsigned.exe" "$work/pem.exe" >"$work/sign.log" 2>&1; then
    verified "$work/pem.exe" || { bad "the signature made with certificate and key does not verify:"; cat "$work/verify.log"; }
    cmp -s "$setup" "$work/unsigned.exe" || bad "signing into another file changed its input"
    # A changed byte of the payload breaks the signature.
    cp "$work/pem.exe" "$work/tampered.exe"
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 1]))' \
            "$work/tampered.exe" $(( $(stat -c %s "$setup") / 2 ))
    verified "$work/tampered.exe" && bad "a changed signed file still verifies"
else
    bad "signing with certificate and key failed:"; cat "$work/sign.log"
fi

# A PKCS#12 file with its password in the environment; the password is in
# nothing the signing prints.
if VELTO_SIGN_PASSWORD=$password bash -x "$sign" --pkcs12 "$work/signer.p12" "$work/unsigned.exe" "$work/p12.exe" >"$work/sign.log" 2>&1; then
    verified "$work/p12.exe" || { bad "the signature made with a PKCS#12 file does not verify:"; cat "$work/verify.log"; }
else
    bad "signing with a PKCS#12 file failed:"; cat "$work/sign.log"
fi
grep -qF -- "$password" "$work/sign.log" && bad "the signing trace shows the password"

# Failures: a wrong password, and (signing in place) a time-stamp server that
# does not answer.  Neither leaves a signed file, nor its work files; in
# place, the unsigned file is gone.
VELTO_SIGN_PASSWORD=wrong bash "$sign" --pkcs12 "$work/signer.p12" "$work/unsigned.exe" "$work/wrong.exe" >/dev/null 2>&1 &&
    bad "a wrong password signed"
[ -e "$work/wrong.exe" ] && bad "a wrong password left $work/wrong.exe"
cp "$setup" "$work/in-place.exe"
bash "$sign" --cert "$work/cert.pem" --key "$work/key.pem" --timestamp http://127.0.0.1:9/ "$work/in-place.exe" >/dev/null 2>&1 &&
    bad "a time-stamp server that does not answer did not fail the signing"
[ -e "$work/in-place.exe" ] && bad "a failed signing in place left the unsigned file"
leftovers=$(find "$work" -name '*.signing.*')
[ -z "$leftovers" ] || bad "work files left: $leftovers"

# scripts/build signs setup.exe when it links it once the PKCS#12 file is set
# (here by a name relative to the current folder), and links it unsigned again
# once the setting is emptied; neither its cache nor its log holds the password.
tree=$work/tree
build() {
    (cd "$work" && env "$@" BUILD_DIR="$tree" VELTO_SIGN_PASSWORD="$password" \
         bash "$src/scripts/build" --target setup -- VERBOSE=1) >>"$work/build.log" 2>&1
}
: >"$work/build.log"
if build VELTO_PAYLOAD_DIR="$payload" && cp "$tree/setup.exe" "$work/built-unsigned.exe" &&
   build VELTO_SIGN_PKCS12=signer.p12; then
    if verified "$tree/setup.exe"; then
        cp "$tree/setup.exe" "$work/signed/setup.exe"
    else
        bad "the build's setup.exe does not verify:"; cat "$work/verify.log"
    fi
    grep -q 'Signing setup' "$work/build.log" || bad "the build log shows no signing step"
    grep -rqF -- "$password" "$work/build.log" "$tree/CMakeCache.txt" && bad "the build log or cache holds the password"
    if build VELTO_SIGN_PKCS12=; then
        cmp -s "$tree/setup.exe" "$work/built-unsigned.exe" || bad "with signing unset, the build kept a signed setup.exe"
    else
        bad "the build with signing unset again failed:"; tail -30 "$work/build.log"
    fi
else
    bad "the signing build failed:"; tail -30 "$work/build.log"
fi
rm -rf "$tree"
[ $status -eq 0 ] || exit 1
# Only the signed setup.exe stays, for the install test; the throw-away key goes.
find "$work" -mindepth 1 -maxdepth 1 ! -name signed -exec rm -rf {} +
echo "signed with certificate and key, with PKCS#12, and by the build; failures refused"
