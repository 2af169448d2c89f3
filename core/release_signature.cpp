/*
 * Checks a file's detached Ed25519 signature with OpenSSL. verify_file_signature tests the
 * signature's length, has read_public_key turn the key text into an OpenSSL key, then maps the
 * file and verifies it in one call. Each failure ends in false, and smart pointers free the
 * OpenSSL objects on every path.
 */
#include "core/release_signature.h"

#include <QByteArray>
#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace zentavo::core {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PkeyPtr read_public_key(const std::string& text) {
    const QByteArray key = QByteArray::fromStdString(text).trimmed();
    if (key.startsWith("-----BEGIN")) {
        // The BIO reads straight from `key` without copying it, so `key` has to stay alive until
        // parsing is done.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(key.constData(), static_cast<int>(key.size())), &BIO_free);
        return PkeyPtr(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                       &EVP_PKEY_free);
    }
    // Aborting on errors makes a stray character invalidate the key instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).isEmpty())
        return PkeyPtr(nullptr, &EVP_PKEY_free);
    const QByteArray& raw = *decoded;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    // The decoded length tells the forms apart: exactly 32 bytes is the raw key, and any other
    // length is parsed as DER.
    if (raw.size() == 32)
        return PkeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, 32),
                       &EVP_PKEY_free);
    return PkeyPtr(d2i_PUBKEY(nullptr, &bytes, static_cast<long>(raw.size())), &EVP_PKEY_free);
}

} // namespace

bool verify_file_signature(const std::string& path, const std::string& signature,
                           const std::string& public_key) {
    if (signature.size() != SIGNATURE_SIZE)
        return false;
    const PkeyPtr key = read_public_key(public_key);
    // PEM and DER can carry other key types, such as RSA; those are refused here.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;

    // Ed25519 signs the whole message in one pass; mapping the file keeps it out of the heap.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const uchar* data = file.map(0, file.size());
    if (!data)
        return false;

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // Ed25519 has its hash built in, so the digest argument must be null. Only 1 means success;
    // OpenSSL may report errors as negative values, which a plain truth test would accept.
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), data, static_cast<std::size_t>(file.size())) == 1;
    // The mapping must last until the verification above has read it.
    file.unmap(const_cast<uchar*>(data));
    return verified;
}

} // namespace zentavo::core
