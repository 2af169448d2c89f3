/*
 * Generates a fresh key pair with OpenSSL for each SigningKey object, so a signature from one
 * object does not verify under another's public key. The public half comes out as base64 or PEM,
 * the two forms that the download tests pass in, and no key has to be stored with the tests.
 */
#pragma once

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <string>

// An Ed25519 key pair made for one test, signing as the release script does.
namespace zentavo::testing {

class SigningKey {
public:
    SigningKey()
        : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        if (!key_)
            throw std::runtime_error("could not make an Ed25519 key");
    }

    // Base64 of the raw 32-byte public key.
    std::string public_base64() const {
        unsigned char raw[32];
        // Goes in as the buffer's size and comes back as the number of bytes written.
        std::size_t length = sizeof(raw);
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        return QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(length))
            .toBase64()
            .toStdString();
    }

    std::string public_pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        // data points into memory owned by bio, so the text is copied into the string before bio
        // is freed.
        const long length = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(length));
    }

    // The 64-byte detached signature of `message`.
    std::string sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        // Ed25519 hashes internally, so no digest is named and the message is signed in one call.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                           &length, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1)
            throw std::runtime_error("could not sign");
        signature.resize(length);
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace zentavo::testing
