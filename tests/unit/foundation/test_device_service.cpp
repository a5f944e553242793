// Device identity over the real preferences plugin; the device query is the real plugin or a
// scripted handler on its channel.
#include "foundation_fixture.h"

#include "plugins/device_info/device_info_plugin.h"

#include <QFile>
#include <QSysInfo>

using namespace velcarion;
using namespace velcarion::testing;

namespace {
// Gives the lowercase hex SHA-256 of the text's UTF-8 bytes. Fingerprints are built as a prefix
// plus a leading slice of this hex.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Reads a string member. at() throws if the member is missing.
QString member(const Json &info, const char *name) { return QString::fromStdString(info.at(name).get<std::string>()); }
} // namespace

class DeviceServiceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PreferencesFixture> prefs;

private slots:
    // Runs before each test, so every test starts with an empty preferences file, no stored
    // fingerprint and reset service caches.
    void init() { prefs = std::make_unique<PreferencesFixture>(); }

    // Expected fingerprints: a hardware id gives "mac_" plus the first 24 hex digits of its hash.
    // Without one, the computer's name is hashed the same way. A failed or unusable answer gives
    // "dev_macos_" plus the first 16 hex digits of the hash of "macos_" and the host name, and the
    // host name becomes the device name.
    void buildsAndStoresAFingerprint_data()
    {
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("deviceName");
        const QString host = QSysInfo::machineHostName();
        QTest::newRow("hardware identifier")
            << deviceAnswer("Asha's Mac", "C02XK1ZQJGH5") << "mac_" + sha256Hex("C02XK1ZQJGH5").left(24) << "Asha's Mac";
        QTest::newRow("no hardware identifier: the computer's name")
            << deviceAnswer("Asha's Mac", QVariant()) << "mac_" + sha256Hex("Asha's Mac").left(24) << "Asha's Mac";
        QTest::newRow("query fails: local host name")
            << QVariantMap() << "dev_macos_" + sha256Hex("macos_" + host).left(16) << host;
        QVariantMap wrongType = deviceAnswer("Asha's Mac", "C02XK1ZQJGH5");
        wrongType["memorySize"] = QStringLiteral("4 GB");
        // One member of the wrong type makes the whole answer count as a failed query, even though
        // it holds a hardware id.
        QTest::newRow("a member of another type counts as a failed query")
            << wrongType << "dev_macos_" + sha256Hex("macos_" + host).left(16) << host;
        QVariantMap missing = deviceAnswer("Asha's Mac", "C02XK1ZQJGH5");
        missing.remove("kernelVersion");
        QTest::newRow("a missing member counts as a failed query")
            << missing << "dev_macos_" + sha256Hex("macos_" + host).left(16) << host;
    }

    void buildsAndStoresAFingerprint()
    {
        QFETCH(QVariantMap, answer);
        QFETCH(QString, fingerprint);
        QFETCH(QString, deviceName);
        scriptDeviceInfo(answer);
        // await runs the event loop until the service task finishes, so the scripted handler's
        // reply is delivered first.
        const Json info = await(DeviceService::getDeviceInfo());
        // Exactly three members, in this order.
        QCOMPARE(QString::fromStdString(info.dump()),
                 QString::fromStdString(Json{{"platform", "macos"},
                                             {"deviceFingerprint", fingerprint.toStdString()},
                                             {"deviceName", deviceName.toStdString()}}
                                            .dump()));
        // The new fingerprint is persisted under device_persistent_fingerprint, checked here
        // through a separate reader of the file.
        QCOMPARE(prefs->onDisk("device_persistent_fingerprint").toString(), fingerprint);
    }

    void storedFingerprintIsReturnedUnchanged_data()
    {
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("deviceName");
        // When the query answers, platform and name come from the answer while the stored
        // fingerprint is kept as it is.
        QTest::newRow("query answers") << deviceAnswer("Studio", "GUID-1") << "macos" << "Studio";
        // When the query fails, the rows expect platform "linux" and the name "Velcarion Device",
        // still with the stored fingerprint.
        QTest::newRow("query fails") << QVariantMap() << "linux" << "Velcarion Device";
    }

    void storedFingerprintIsReturnedUnchanged()
    {
        QFETCH(QVariantMap, answer);
        QFETCH(QString, platform);
        QFETCH(QString, deviceName);
        // putOnDisk reinstalls the plugin, so the service sees this stored value instead of a
        // cached file.
        prefs->putOnDisk(QStringLiteral("device_persistent_fingerprint"), QStringLiteral("legacy-form-7"));
        scriptDeviceInfo(answer);
        const Json info = await(DeviceService::getDeviceInfo());
        QCOMPARE(member(info, "platform"), platform);
        QCOMPARE(member(info, "deviceFingerprint"), QStringLiteral("legacy-form-7"));
        QCOMPARE(member(info, "deviceName"), deviceName);
        QCOMPARE(prefs->onDisk("device_persistent_fingerprint").toString(), QStringLiteral("legacy-form-7"));
    }

    // An empty stored value counts as no fingerprint: a new one is built from the GUID and written
    // over it.
    void emptyStoredFingerprintIsReplaced()
    {
        prefs->putOnDisk(QStringLiteral("device_persistent_fingerprint"), QString());
        scriptDeviceInfo(deviceAnswer("Studio", "GUID-1"));
        const Json info = await(DeviceService::getDeviceInfo());
        const QString expected = "mac_" + sha256Hex("GUID-1").left(24);
        QCOMPARE(member(info, "deviceFingerprint"), expected);
        QCOMPARE(prefs->onDisk("device_persistent_fingerprint").toString(), expected);
    }

    void fingerprintStaysWhenTheNameChanges()
    {
        scriptDeviceInfo(deviceAnswer("First Name", QVariant()));
        const QString first = member(await(DeviceService::getDeviceInfo()), "deviceFingerprint");
        // Next start: new name, same stored fingerprint.
        DeviceService::resetForTesting();
        scriptDeviceInfo(deviceAnswer("Second Name", QVariant()));
        const Json again = await(DeviceService::getDeviceInfo());
        QCOMPARE(member(again, "deviceFingerprint"), first);
        QCOMPARE(member(again, "deviceName"), QStringLiteral("Second Name"));
    }

    // The first answer is cached: three calls reach the device-information handler only once.
    void firstAnswerIsKept()
    {
        int calls = 0;
        scriptDeviceInfo(deviceAnswer("Studio", "GUID-1"), &calls);
        await(DeviceService::getDeviceInfo());
        await(DeviceService::getDeviceInfo());
        await(DeviceService::getDeviceInfo());
        QCOMPARE(calls, 1);
    }

    void realPluginAnswersOnThisMachine()
    {
        DeviceInfoPlugin::install();
        const DeviceInfo info = await(DeviceInfoQuery::query());
        QVERIFY(!info.computerName.isEmpty());
        // The expected id is the trimmed /etc/machine-id, or QSysInfo::machineUniqueId when that
        // file is unreadable or empty.
        QFile machineId(QStringLiteral("/etc/machine-id"));
        QString expectedId;
        if (machineId.open(QIODevice::ReadOnly))
            expectedId = QString::fromUtf8(machineId.readAll()).trimmed();
        if (expectedId.isEmpty())
            expectedId = QString::fromUtf8(QSysInfo::machineUniqueId());
        QCOMPARE(info.systemGUID.value_or(QString()), expectedId);

        const Json device = await(DeviceService::getDeviceInfo());
        QCOMPARE(member(device, "platform"), QStringLiteral("macos"));
        // The fingerprint hashes the id when there is one, and otherwise the computer's name.
        const QString basis = expectedId.isEmpty() ? info.computerName : expectedId;
        QCOMPARE(member(device, "deviceFingerprint"), "mac_" + sha256Hex(basis).left(24));
    }

    void preferencesFailureReachesTheCaller()
    {
        // With the preferences handler removed, the call fails, and the MissingPluginException
        // reaches the caller through await.
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::preferences), nullptr);
        scriptDeviceInfo(deviceAnswer("Studio", "GUID-1"));
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(DeviceService::getDeviceInfo()));
    }
};

QTEST_GUILESS_MAIN(DeviceServiceTest)
#include "test_device_service.moc"
