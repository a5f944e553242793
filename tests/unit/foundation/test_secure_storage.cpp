// The encrypted store against the real preferences plugin on a temporary file. Records are checked
// by decrypting them with the openssl command line, independently of the code under test.
#include "foundation_fixture.h"

#include "core/settings.h"

using namespace velcarion;
using namespace velcarion::testing;

namespace {
// Fixed device id that init hands to the scripted device-info answer; the expected fingerprint and
// cipher key are both derived from it.
const QString guid = QStringLiteral("4c4c4544-0042-3510-8052-b4c04f4e3332");

QByteArray hexOf(const QByteArray &bytes) { return bytes.toHex(); }

// The cipher key as HMAC-SHA-256(secret, fingerprint), computed by openssl.
QByteArray keyHexFor(const QString &fingerprint)
{
    // openssl prints the hex HMAC first on its output line; if the run fails, the empty fallback
    // makes the size check in recordFormat fail rather than crash.
    const QByteArray out = run(QStringLiteral("openssl"),
                               {"dgst", "-sha256", "-mac", "HMAC", "-macopt",
                                "key:" + Settings::get().storageKeySecret, "-r"},
                               fingerprint.toUtf8())
                               .value_or(QByteArray());
    // 64 hex characters are the 32-byte key that AES-256 needs.
    return out.left(64);
}

std::optional<QByteArray> opensslDecrypt(const QByteArray &keyHex, const QByteArray &iv, const QByteArray &cipherText)
{
    // The optional from run is passed straight through; recordFormat treats an empty one as a
    // record openssl could not decrypt.
    return run(QStringLiteral("openssl"), {"enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv", hexOf(iv)}, cipherText);
}

QByteArray opensslEncrypt(const QByteArray &keyHex, const QByteArray &iv, const QByteArray &plain)
{
    // Builds a record with the same cipher, key form and IV form as the store's records, so it can
    // be planted on disk by hand.
    return *run(QStringLiteral("openssl"), {"enc", "-e", "-aes-256-cbc", "-K", keyHex, "-iv", hexOf(iv)}, plain);
}
} // namespace

class SecureStorageServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PreferencesFixture> prefs;

    QString expectedFingerprint() const
    {
        // "mac_" plus the first 24 hex characters of the SHA-256 of the guid, so 28 characters in
        // all.
        return "mac_" + QCryptographicHash::hash(guid.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    }

private slots:
    void init()
    {
        prefs = std::make_unique<PreferencesFixture>();
        // Each test starts with a fresh preferences file and a device-info channel that answers
        // this name and the fixed guid.
        scriptDeviceInfo(deviceAnswer(QStringLiteral("Studio Mac"), guid));
    }

    void recordFormat_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("cipherLength");
        // With the padding openssl uses by default, the cipher length is (n / 16 + 1) * 16 bytes:
        // 0, 1 and 15 bytes give 16, and 16 bytes gives 32.
        QTest::newRow("empty text: one block of padding") << QString() << 16;
        QTest::newRow("one character") << QStringLiteral("x") << 16;
        QTest::newRow("15 bytes") << QStringLiteral("abcdefghijklmno") << 16;
        QTest::newRow("16 bytes: a full extra block") << QStringLiteral("abcdefghijklmnop") << 32;
        // p, r, f, r, e, n, c, e, o, k and the space are one byte each, each é is two and ✓ is
        // three, so 11 + 4 + 3 = 17 bytes, and the cipher length is 32.
        QTest::newRow("multi-byte UTF-8 (17 bytes)") << QStringLiteral("préférence ✓ok") << 32;
        QTest::newRow("JSON text") << QStringLiteral("{\"name\":\"Asha\",\"id\":42}") << 32;
    }

    void recordFormat()
    {
        QFETCH(QString, value);
        QFETCH(int, cipherLength);
        await(SecureStorageService::write(QStringLiteral("auth_token"), value));

        // The fingerprint the key came from is the plain entry on disk.
        QCOMPARE(prefs->onDisk("device_persistent_fingerprint").toString(), expectedFingerprint());

        // Encrypted records sit under the caller's key with "sec_" in front.
        const QString record = prefs->onDisk("sec_auth_token").toString();
        // Strict decoding, so any character outside base64 makes the check below fail.
        const auto decoded = QByteArray::fromBase64Encoding(record.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        const QByteArray *bytes = &decoded.decoded;
        QCOMPARE(QString::fromLatin1(bytes->toBase64()), record); // standard alphabet with padding
        // The record is a 16-byte IV followed by the ciphertext.
        QCOMPARE(bytes->size(), 16 + cipherLength);

        const QByteArray keyHex = keyHexFor(expectedFingerprint());
        QCOMPARE(keyHex.size(), 64);
        // The first 16 bytes are taken as the IV and the rest as the ciphertext, and openssl
        // decrypts them with a key it computed itself.
        const std::optional<QByteArray> plain = opensslDecrypt(keyHex, bytes->left(16), bytes->mid(16));
        QVERIFY2(plain, "openssl could not decrypt the record");
        QCOMPARE(QString::fromUtf8(*plain), value);
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("auth_token"))), std::optional<QString>(value));
    }

    void sameValueNeverGivesTheSameRecord()
    {
        await(SecureStorageService::write(QStringLiteral("a"), QStringLiteral("x")));
        const QString first = prefs->onDisk("sec_a").toString();
        await(SecureStorageService::write(QStringLiteral("a"), QStringLiteral("x")));
        const QString second = prefs->onDisk("sec_a").toString();
        QVERIFY(first != second);
        // The IVs differ, which is why two writes of the same text give different records.
        QCOMPARE(QByteArray::fromBase64(first.toLatin1()).left(16) == QByteArray::fromBase64(second.toLatin1()).left(16),
                 false);
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("a"))), std::optional<QString>("x"));
    }

    void readsWhatOthersPutThere_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("base64 of plain text") << QString::fromLatin1(QByteArray("light").toBase64())
                                              << std::optional<QString>("light");
        // Sixteen bytes are only an IV with no ciphertext, so decryption fails and the decoded
        // bytes are read as UTF-8 text, as in the first row.
        QTest::newRow("exactly 16 decoded bytes: fails decryption, reads as text")
            << QString::fromLatin1(QByteArray("ABCDEFGHIJKLMNOP").toBase64())
            << std::optional<QString>("ABCDEFGHIJKLMNOP");
        // Text that is not base64 reads as nothing, not as an error.
        QTest::newRow("not base64") << QStringLiteral("not base64 at all!") << std::optional<QString>();
        QTest::newRow("base64 of bytes that are not UTF-8")
            << QString::fromLatin1(QByteArray("\xff\xfe\xfd", 3).toBase64()) << std::optional<QString>();
        // An empty stored string reads as an empty text, not as a missing entry.
        QTest::newRow("empty text") << QString() << std::optional<QString>(QString());
        QTest::newRow("base64 of text that begins with a byte-order mark")
            << QString::fromLatin1(QByteArray("\xef\xbb\xbflight").toBase64())
            << std::optional<QString>(QStringLiteral(u"\uFEFFlight"));
    }

    // Strict UTF-8 keeps every character, a leading U+FEFF included.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("leading byte-order mark") << QStringLiteral(u"\uFEFF{\"a\":1}");
        QTest::newRow("only a byte-order mark") << QStringLiteral(u"\uFEFF");
        QTest::newRow("byte-order mark inside") << QStringLiteral(u"a\uFEFFb");
        QTest::newRow("beyond the basic plane") << QStringLiteral(u"note \U0001F4C8");
    }

    void valuesRoundTrip()
    {
        QFETCH(QString, value);
        await(SecureStorageService::write(QStringLiteral("entry"), value));
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("entry"))), std::optional<QString>(value));
    }

    void readsWhatOthersPutThere()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<QString>, expected);
        // The service is set up first; only then is the raw record put into the file behind its
        // back.
        await(SecureStorageService::init());
        prefs->putOnDisk(QStringLiteral("sec_entry"), stored);
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("entry"))), expected);
    }

    void recordUnderAnotherKeyReadsAsNothing()
    {
        await(SecureStorageService::init());
        // A record made under a different key, with a fixed vector: the padding check fails and the
        // bytes are no UTF-8 text either.
        const QByteArray otherKey = QByteArray(32, '\x11').toHex();
        // A fixed IV keeps the foreign record the same on every run, so the outcome does not
        // depend on chance.
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray cipherText = opensslEncrypt(otherKey, iv, "secret value");
        // Same layout as the store's own records, base64 of IV plus ciphertext, so only the key is
        // wrong.
        prefs->putOnDisk(QStringLiteral("sec_foreign"), QString::fromLatin1((iv + cipherText).toBase64()));
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("foreign"))), std::optional<QString>());
    }

    void neverWrittenReadsAsNothing()
    {
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("auth_token"))), std::optional<QString>());
    }

    void removeDeletesOnlyThatEntry()
    {
        await(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("t")));
        await(SecureStorageService::write(QStringLiteral("login_provider"), QStringLiteral("email")));
        await(SecureStorageService::remove(QStringLiteral("auth_token")));
        QVERIFY(!prefs->onDisk("sec_auth_token").isValid());
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("login_provider"))), std::optional<QString>("email"));
    }

    void clearAllKeepsPlainEntries()
    {
        await(SecureStorageService::write(QStringLiteral("app_theme_mode"), QStringLiteral("light")));
        await(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("t")));
        prefs->putOnDisk(QStringLiteral("last_played_video_id"), QStringLiteral("v7"));
        await(SecureStorageService::clearAll());
        // Every "sec_" entry is removed, even ones holding plain-looking values, while the
        // fingerprint and the entry written outside the store remain.
        QCOMPARE(prefs->keysOnDisk(), (QStringList{"device_persistent_fingerprint", "last_played_video_id"}));
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("app_theme_mode"))), std::optional<QString>());
    }

    void entriesSurviveARestart()
    {
        await(SecureStorageService::write(QStringLiteral("user_watch_progress"), QStringLiteral("{\"m1_v1\":42}")));
        // A new process: caches gone, the plugin reopens the file; the computer's name changed meanwhile.
        DeviceService::resetForTesting();
        SecureStorageService::resetForTesting();
        PreferencesPlugin::install(prefs->path);
        scriptDeviceInfo(deviceAnswer(QStringLiteral("Renamed Mac"), QVariant()));
        QCOMPARE(await(SecureStorageService::read(QStringLiteral("user_watch_progress"))),
                 std::optional<QString>("{\"m1_v1\":42}"));
    }

    // A large value is encrypted off the UI thread; calls made after it still reach the store after it.
    void callsKeepTheirOrder_data()
    {
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<QString>("then"); // write, remove or read
        QTest::addColumn<int>("secondSize");
        QTest::addColumn<QString>("left"); // what the entry holds at the end: first, second or none

        QTest::newRow("large write, then small write") << 300000 << "write" << 10 << "second";
        QTest::newRow("small write, then large write") << 10 << "write" << 300000 << "second";
        QTest::newRow("large write, then another large write") << 300000 << "write" << 200000 << "second";
        QTest::newRow("large write, then remove") << 300000 << "remove" << 0 << "none";
        QTest::newRow("large write, then read") << 300000 << "read" << 0 << "first";
    }

    void callsKeepTheirOrder()
    {
        QFETCH(int, firstSize);
        QFETCH(QString, then);
        QFETCH(int, secondSize);
        QFETCH(QString, left);
        const QString first(firstSize, QLatin1Char('a'));
        const QString second(secondSize, QLatin1Char('b'));

        // The first write's task is held without being awaited while the second call runs, and is
        // awaited only afterwards.
        Task<void> writing = SecureStorageService::write(QStringLiteral("cached_curriculum"), first);
        if (then == QLatin1String("write")) {
            await(SecureStorageService::write(QStringLiteral("cached_curriculum"), second));
        } else if (then == QLatin1String("remove")) {
            await(SecureStorageService::remove(QStringLiteral("cached_curriculum")));
        } else {
            const std::optional<QString> seen = await(SecureStorageService::read(QStringLiteral("cached_curriculum")));
            // The read made while the large write is pending sees the whole first value, not an
            // earlier state.
            QCOMPARE(seen.value_or(QString()).size(), first.size());
        }
        await(std::move(writing));

        const std::optional<QString> stored = await(SecureStorageService::read(QStringLiteral("cached_curriculum")));
        if (left == QLatin1String("none"))
            QVERIFY(!stored.has_value());
        else
            QCOMPARE(stored, std::optional<QString>(left == QLatin1String("first") ? first : second));
    }

    // A removal that fails does not stop the others, and the failure reaches the caller.
    void clearAllTriesEveryEntryAndReportsAFailure()
    {
        await(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("t")));
        await(SecureStorageService::write(QStringLiteral("cached_user"), QStringLiteral("u")));
        await(SecureStorageService::write(QStringLiteral("app_theme_mode"), QStringLiteral("light")));
        const QString channel = QString::fromLatin1(channels::preferences);
        // The real handler is kept so other calls can be forwarded to it and it can be put back
        // afterwards.
        const MethodCallHandler real = BinaryMessenger::instance().handler(channel);
        QVERIFY(real);
        QStringList removals;
        BinaryMessenger::instance().setHandler(channel, [&](const QString &method, const QVariant &arguments,
                                                            const MethodResult &result) {
            const QString key = arguments.toMap().value(QStringLiteral("key")).toString();
            if (method == QLatin1String("remove")) {
                removals << key;
                if (key == QLatin1String("sec_auth_token")) {
                    // Only the removal of sec_auth_token fails; every other call goes to the real
                    // store.
                    result.error(QStringLiteral("write-failed"), QStringLiteral("disk full"));
                    return;
                }
            }
            real(method, arguments, result);
        });
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(SecureStorageService::clearAll()));
        // All three removals were attempted despite the first failure.
        QCOMPARE(removals.size(), 3);
        // Only the entry whose removal failed is left, next to the fingerprint.
        QCOMPARE(prefs->keysOnDisk(), (QStringList{"device_persistent_fingerprint", "sec_auth_token"}));
        BinaryMessenger::instance().setHandler(channel, real);
        // With the real handler back, a second clearAll removes what the failed one left.
        await(SecureStorageService::clearAll());
        QCOMPARE(prefs->keysOnDisk(), QStringList{"device_persistent_fingerprint"});
    }

    void storeFailureReachesTheCaller()
    {
        await(SecureStorageService::init());
        // Every call on the preferences channel now answers with an error, writes included.
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::preferences),
                                               [](const QString &, const QVariant &, const MethodResult &result) {
                                                   result.error(QStringLiteral("write-failed"), QStringLiteral("disk full"));
                                               });
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(SecureStorageService::write("a", "b")));
    }
};

QTEST_GUILESS_MAIN(SecureStorageServiceTest)
#include "test_secure_storage.moc"
