#include "services/secure_storage_service.h"

#include "core/settings.h"
#include "platform/preferences_store.h"
#include "services/device_service.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace velcarion {

namespace {
constexpr int ivLength = 16;
const QString entryPrefix = QStringLiteral("sec_");

QByteArray &cipherKey()
{
    static QByteArray key;
    return key;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

QByteArray runCipher(bool encrypting, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("Cipher context unavailable");
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypting ? 1 : 0) != 1)
        throw std::runtime_error("Cipher initialisation failed");
    QByteArray output(input.size() + ivLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    if (EVP_CipherUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         int(input.size()))
            != 1
        || EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
        throw std::runtime_error(encrypting ? "Encryption failed" : "Decryption failed (bad block or padding)");
    output.resize(written + finalWritten);
    return output;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // ConvertInitialBom: a value that begins with U+FEFF keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into '?', which base64 refuses as well.
    if (!decoded)
        return std::nullopt;
    return *decoded;
}
// Values from this size on are encrypted and decrypted on the thread pool: a course-sized entry
// takes longer than a frame.
constexpr qsizetype sizeOffThread = 64 * 1024;

// Store calls reach the preferences channel in the order they were made, also while an earlier
// call's value is still being encrypted on the thread pool.
struct StoreTurns {
    quint64 next = 0;
    quint64 serving = 0;
    QSet<quint64> finishedEarly; // ended (by a failure) before their turn came
    QHash<quint64, std::coroutine_handle<>> waiting;
};

StoreTurns &storeTurns()
{
    static StoreTurns turns;
    return turns;
}

class StoreTurn {
public:
    StoreTurn() : m_ticket(storeTurns().next++) {}
    ~StoreTurn() { pass(); }
    StoreTurn(const StoreTurn &) = delete;
    StoreTurn &operator=(const StoreTurn &) = delete;

    // co_await turn.reached(): resumes once every earlier call has handed its work to the store.
    auto reached() const
    {
        struct Awaiter {
            quint64 ticket;
            bool await_ready() const noexcept { return storeTurns().serving == ticket; }
            void await_suspend(std::coroutine_handle<> h) { storeTurns().waiting.insert(ticket, h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{m_ticket};
    }
    void pass()
    {
        if (m_passed)
            return;
        m_passed = true;
        StoreTurns &turns = storeTurns();
        if (turns.serving != m_ticket) {
            turns.finishedEarly.insert(m_ticket);
            return;
        }
        ++turns.serving;
        while (turns.finishedEarly.remove(turns.serving))
            ++turns.serving;
        if (const auto h = turns.waiting.take(turns.serving))
            resumeLater(h);
    }

private:
    quint64 m_ticket;
    bool m_passed = false;
};

} // namespace

Task<void> SecureStorageService::init()
{
    // The preferences store is a channel here: there is no handle to open beyond it.
    if (cipherKey().isEmpty()) {
        const Json info = co_await DeviceService::getDeviceInfo();
        const QByteArray fingerprint = QString::fromStdString(info["deviceFingerprint"].get<std::string>()).toUtf8();
        const QByteArray secret = Settings::get().storageKeySecret.toUtf8();
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int macLength = 0;
        if (!HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
                  reinterpret_cast<const unsigned char *>(fingerprint.constData()), size_t(fingerprint.size()), mac,
                  &macLength)
            || macLength != 32)
            throw std::runtime_error("[SecureStorageService] Key derivation failed");
        cipherKey() = QByteArray(reinterpret_cast<const char *>(mac), int(macLength));
    }
}

QString SecureStorageService::encrypt(const QString &value)
{
    QByteArray iv(ivLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), ivLength) != 1)
        throw std::runtime_error("[SecureStorageService] No random bytes for the vector");
    const QByteArray cipherText = runCipher(true, cipherKey(), iv, value.toUtf8());
    return QString::fromLatin1((iv + cipherText).toBase64());
}

QString SecureStorageService::decrypt(const QString &record)
{
    const std::optional<QByteArray> bytes = strictBase64(record);
    if (!bytes)
        throw std::runtime_error("Invalid base64");
    if (bytes->size() < ivLength)
        throw std::runtime_error("Invalid ciphertext payload");
    const QByteArray plain = runCipher(false, cipherKey(), bytes->left(ivLength), bytes->mid(ivLength));
    const std::optional<QString> text = strictUtf8(plain);
    if (!text)
        throw std::runtime_error("Malformed UTF-8");
    return *text;
}

std::optional<QString> SecureStorageService::decode(const QString &stored)
{
    try {
        return decrypt(stored);
    } catch (const std::exception &) {
        // Not one of our records: an entry kept as plain base64 text still reads.
    }
    if (const std::optional<QByteArray> bytes = strictBase64(stored))
        return strictUtf8(*bytes);
    return std::nullopt;
}

Task<std::optional<QString>> SecureStorageService::read(QString name)
{
    StoreTurn turn;
    co_await init();
    co_await turn.reached();
    Task<std::optional<QString>> asked = PreferencesStore::getString(entryPrefix + name);
    turn.pass();
    const std::optional<QString> stored = co_await std::move(asked);
    if (!stored)
        co_return std::nullopt;
    if (stored->size() >= sizeOffThread)
        co_return co_await awaitFuture(QtConcurrent::run(&SecureStorageService::decode, *stored));
    co_return decode(*stored);
}

Task<void> SecureStorageService::write(QString name, QString value)
{
    StoreTurn turn;
    co_await init();
    // Encryption failures raise here, before anything is stored.
    const QString record = value.size() >= sizeOffThread
                               ? co_await awaitFuture(QtConcurrent::run(&SecureStorageService::encrypt, value))
                               : encrypt(value);
    co_await turn.reached();
    Task<void> stored = PreferencesStore::setString(entryPrefix + name, record);
    turn.pass();
    co_await std::move(stored);
}

Task<void> SecureStorageService::remove(QString name)
{
    StoreTurn turn;
    co_await init();
    co_await turn.reached();
    Task<void> removed = PreferencesStore::remove(entryPrefix + name);
    turn.pass();
    co_await std::move(removed);
}

Task<void> SecureStorageService::clearAllBut(QStringList kept)
{
    StoreTurn turn; // held until every removal is sent: later calls come after them
    co_await init();
    co_await turn.reached();
    const QMap<QString, QString> entries = co_await PreferencesStore::getAll(entryPrefix);
    // One removal after another; a failed one does not stop the rest, and the first failure reaches
    // the caller once every entry has been tried.
    std::exception_ptr failure;
    for (const QString &key : entries.keys()) {
        if (kept.contains(key.mid(entryPrefix.size())))
            continue;
        try {
            co_await PreferencesStore::remove(key);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    turn.pass();
    if (failure)
        std::rethrow_exception(failure);
}

void SecureStorageService::resetForTesting() { cipherKey().clear(); }

} // namespace velcarion
