// The native plugins of this host, through their channels, on temporary folders.
#include "foundation_fixture.h"

#include "platform/documents_folder.h"
#include "platform/preferences_store.h"
#include "plugins/documents_folder/documents_folder_plugin.h"
#include "plugins/package_info/package_info_plugin.h"

#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

using namespace velcarion;
using namespace velcarion::testing;
using velcarion::test::FileSizeLimit;

class PluginsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PreferencesFixture> prefs;

private slots:
    void init() { prefs = std::make_unique<PreferencesFixture>(); }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "last_played_video_id" << "v12";
        QTest::newRow("looks like a list") << "a" << "1, 2, 3";
        QTest::newRow("looks like a boolean") << "b" << "true";
        QTest::newRow("starts with @") << "c" << "@Variant(abc)";
        QTest::newRow("quotes, newline, unicode") << "d" << "say \"hi\"\nnext ✓ ₹2450";
        QTest::newRow("key with spaces and a slash") << "cached_notes_mod 1/2_v 9" << "[]";
        QTest::newRow("empty value") << "e" << "";
        // Texts that QSettings' own writer does not bring back.
        QTest::newRow("U+FEFF first") << "f" << QString(QChar(0xFEFF)) + "x";
        QTest::newRow("U+FEFF after an escape") << "g" << QString("\t") + QChar(0xFEFF) + "x";
        QTest::newRow("lone surrogate") << "h" << QString("a") + QChar(0xD800) + "b";
    }

    void textsRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        await(PreferencesStore::setString(key, value));
        // On disk when the write answered: a separate reader sees it.
        QCOMPARE(prefs->onDisk(key), QVariant(value));
        QCOMPARE(await(PreferencesStore::getString(key)), std::optional<QString>(value));
        QCOMPARE(await(PreferencesStore::getAll(QString())).value(key), value);
    }

    void getAllFiltersByPrefix()
    {
        await(PreferencesStore::setString("sec_a", "1"));
        await(PreferencesStore::setString("sec_b", "2"));
        await(PreferencesStore::setString("secret", "3"));
        await(PreferencesStore::setString("last_played_module_key", "m1"));
        const QMap<QString, QString> entries = await(PreferencesStore::getAll("sec_"));
        QCOMPARE(entries, (QMap<QString, QString>{{"sec_a", "1"}, {"sec_b", "2"}}));
        QCOMPARE(await(PreferencesStore::getAll()).size(), 4);
    }

    void removeAndMissingEntries()
    {
        await(PreferencesStore::setString("k", "v"));
        await(PreferencesStore::remove("k"));
        QVERIFY(!prefs->onDisk("k").isValid());
        QCOMPARE(await(PreferencesStore::getString("k")), std::optional<QString>());
        await(PreferencesStore::remove("never-there")); // not an error
    }

    void emptyKeyIsRefusedAndWipesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("only slashes") << "//"; // the file's keys drop them: the empty key again
    }
    void emptyKeyIsRefusedAndWipesNothing()
    {
        QFETCH(QString, key);
        await(PreferencesStore::setString("keep", "me"));
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(PreferencesStore::remove(key)));
        QCOMPARE(prefs->onDisk("keep"), QVariant("me"));
    }

    void unwritableFileFailsTheWrite()
    {
        // The file's folder is a regular file: no one, not even root, can write there.
        QFile blocker(prefs->dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferencesPlugin::install(blocker.fileName() + "/prefs.ini");
        try {
            await(PreferencesStore::setString("k", "v"));
            QFAIL("the write did not fail");
        } catch (const PlatformException &e) {
            QCOMPARE(e.code, QStringLiteral("write-failed"));
        }
    }

    // Keys and values that need the INI form's escaping, quoting and sections: what the store writes
    // reads back the same through QSettings and through the store itself after a restart, and what
    // QSettings wrote reads the same through the store.
    void awkwardEntriesRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("spaces") << "a key with spaces" << "  blanks around  ";
        QTest::newRow("equals") << "k=1" << "a=b==c";
        QTest::newRow("semicolon") << "k;x" << "before ; after";
        QTest::newRow("comma") << "k,x" << "one,two";
        QTest::newRow("quotes") << "k\"q\"" << "\"quoted\" and 'single'";
        QTest::newRow("backslashes") << "back\\slash" << "C:\\path\\to\\x\\";
        QTest::newRow("control characters") << "ctl" << QString("tab\there\r\nnul") + QChar(0) + "7" + QChar(1) + "f";
        QTest::newRow("unicode") << QString::fromUtf8("schlüssel ✓ 😀") << QString::fromUtf8("₹2450 — naïve 😀 ✓");
        QTest::newRow("empty") << "empty" << "";
        QTest::newRow("starts with @") << "at" << "@String(x)";
        QTest::newRow("two @") << "at2" << "@@x";
        QTest::newRow("percent and brackets") << "%41[b]" << "[General]";
        QTest::newRow("sections") << "module/lecture/7" << "a/b";
        QTest::newRow("section named General") << "General/x" << "g";
        QTest::newRow("key General") << "General" << "top";
    }
    void awkwardEntriesRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        await(PreferencesStore::setString("neighbour", "n"));
        await(PreferencesStore::setString(key, value));
        QCOMPARE(prefs->onDisk(key), QVariant(value));
        QCOMPARE(prefs->onDisk("neighbour"), QVariant("n"));

        PreferencesPlugin::install(prefs->path); // a restart: the file is read anew
        QCOMPARE(await(PreferencesStore::getString(key)), std::optional<QString>(value));
        QCOMPARE(await(PreferencesStore::getAll()), (QMap<QString, QString>{{key, value}, {"neighbour", "n"}}));

        // Written by QSettings, read by the store.
        const QString other = key + "_2";
        prefs->putOnDisk(other, value + "2");
        QCOMPARE(await(PreferencesStore::getString(other)), std::optional<QString>(value + "2"));
        QCOMPARE(await(PreferencesStore::getString(key)), std::optional<QString>(value));
    }

    // Entries that are not texts (written by QSettings) are not shown as texts, and a write keeps them.
    void otherEntriesSurviveAWrite()
    {
        {
            QSettings settings(prefs->path, QSettings::IniFormat);
            settings.setValue("bytes", QByteArray("\x01\x02 raw", 6));
            settings.setValue("list", QStringList{"a", "b c"});
            settings.setValue("number", 42);
        }
        PreferencesPlugin::install(prefs->path);
        await(PreferencesStore::setString("text", "t"));
        QCOMPARE(await(PreferencesStore::getString("bytes")), std::optional<QString>());
        QCOMPARE(await(PreferencesStore::getString("list")), std::optional<QString>());
        const QSettings disk(prefs->path, QSettings::IniFormat);
        QCOMPARE(disk.value("bytes"), QVariant(QByteArray("\x01\x02 raw", 6)));
        QCOMPARE(disk.value("list").toStringList(), (QStringList{"a", "b c"}));
        QCOMPARE(disk.value("number").toInt(), 42);
        QCOMPARE(disk.value("text"), QVariant("t"));
    }

    // A file in forms that QSettings reads but would not write itself (by hand, by another program):
    // a write of another entry rewrites the whole file and keeps every entry as QSettings reads it,
    // and the store reads their texts as QSettings does.
    void oddFilesKeepEveryEntryThroughAWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("escaped blank ends a value") << QByteArray("a=x\\\t\nb=1\n");
        QTest::newRow("backslash ends the file") << QByteArray("a=x  \\");
        QTest::newRow("unclosed quote") << QByteArray("b=1\na=\"\n");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a=1\nb=2\n");
        QTest::newRow("byte-order mark, then a section") << QByteArray("\xEF\xBB\xBF[s]\nk=1\n");
        // Dropped where a value's UTF-8 decoding starts, kept further on.
        QTest::newRow("byte-order marks in values") << QByteArray("a=\xEF\xBB\xBFx\nb=y\\t\xEF\xBB\xBFy\n");
        QTest::newRow("UTF-8 keys") << QByteArray("\xC3\xA9=1\n[s\xC3\xA9]\nk=2\n");
        QTest::newRow("escape inside a UTF-8 character") << QByteArray("a=\xC3\\t\xA9\n");
        QTest::newRow("form feed and vertical tab") << QByteArray("a=\fx\f\nb=\vx\v\n");
        QTest::newRow("keys with slashes at the ends") << QByteArray("[a]\n=1\n[]\nk=3\n[General]\na=2\n");
        QTest::newRow("one key from two sections") << QByteArray("[a]\nb=2\n[General]\na\\b=1\n");
    }
    void oddFilesKeepEveryEntryThroughAWrite()
    {
        QFETCH(QByteArray, file);
        QFile out(prefs->path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        const QMap<QString, QVariant> before = prefs->entriesOnDisk();
        QVERIFY(!before.isEmpty());
        PreferencesPlugin::install(prefs->path);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                QCOMPARE(await(PreferencesStore::getString(it.key())), std::optional<QString>(it.value().toString()));
        }

        await(PreferencesStore::setString("added", "n"));
        QMap<QString, QVariant> expected = before;
        expected.insert("added", "n");
        QCOMPARE(prefs->entriesOnDisk(), expected);
    }

    void aFailedWriteDoesNotSpoilTheNextOnes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("readDuringFault");
        QTest::newRow("file-size limit") << "limit" << false;
        QTest::newRow("file-size limit, read meanwhile") << "limit" << true;
        QTest::newRow("folder not writable") << "folder" << false;
        QTest::newRow("folder not writable, read meanwhile") << "folder" << true;
    }
    void aFailedWriteDoesNotSpoilTheNextOnes()
    {
        QFETCH(QString, fault);
        QFETCH(bool, readDuringFault);
        const QString folder = prefs->dir.filePath("conf");
        const QString path = folder + "/prefs.ini";
        QVERIFY(QDir().mkpath(folder));
        PreferencesPlugin::install(path);
        await(PreferencesStore::setString("first", QString(4000, 'a')));

        const QString large(40000, 'b');
        // Reading while writes fail (as the start-up does) answers and leaves nothing behind that
        // would fail a later write.
        auto readMeanwhile = [&] {
            if (!readDuringFault)
                return;
            QCOMPARE(await(PreferencesStore::getString("second")), std::optional<QString>(large));
            QVERIFY(await(PreferencesStore::getAll()).contains("second"));
        };
        if (fault == QLatin1String("limit")) {
            // The file would grow past the limit: the write fails and says so.
            FileSizeLimit full(8000);
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(PreferencesStore::setString("second", large)));
            readMeanwhile();
        } else {
            // The folder is a regular file for a moment: no one, not even root, can write there.
            QVERIFY(QDir(folder).removeRecursively());
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(PreferencesStore::setString("second", large)));
            readMeanwhile();
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkpath(folder));
        }

        // Space is back: the next write succeeds and the file holds every entry.
        await(PreferencesStore::setString("third", "c"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // (Removing the folder took the first entry's file with it.)
        if (fault == QLatin1String("limit"))
            QVERIFY(text.contains("first=" + QByteArray(4000, 'a')));
        QVERIFY(text.contains("second=" + large.toLatin1()));
        QVERIFY(text.contains("third=c"));
        QCOMPARE(await(PreferencesStore::getString("second")), std::optional<QString>(large));
    }

    // A write cut short by a full disk leaves the previous file as it was, also for a program that
    // ends before its next write.
    void aCutWriteLeavesThePreviousFileWhole_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("cut early") << 100;
        QTest::newRow("cut just past the old size") << 4100;
        QTest::newRow("cut near the end") << 40000;
    }
    void aCutWriteLeavesThePreviousFileWhole()
    {
        QFETCH(int, limit);
        await(PreferencesStore::setString("first", QString(4000, 'a')));
        QFile file(prefs->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            FileSizeLimit full(limit);
            QVERIFY_THROWS_EXCEPTION(PlatformException, await(PreferencesStore::setString("second", QString(40000, 'b'))));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        QCOMPARE(QDir(prefs->dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"prefs.ini"}); // no leftovers

        PreferencesPlugin::install(prefs->path); // the program ended and starts again
        QCOMPARE(await(PreferencesStore::getString("first")), std::optional<QString>(QString(4000, 'a')));
        QCOMPARE(await(PreferencesStore::getString("second")), std::optional<QString>());
    }

    void documentsFolders()
    {
        DocumentsFolderPlugin::install();
        const std::optional<QString> documents = await(DocumentsFolder::documentsPath());
        QCOMPARE(documents, std::optional<QString>(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
        const std::optional<QString> support = await(DocumentsFolder::applicationSupportPath());
        QVERIFY(support.has_value());
        QVERIFY(support->startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
        QVERIFY(QFileInfo(*support).isDir());
    }

    void documentsFolderNone()
    {
        // A platform without a documents folder answers null: the application sees nothing.
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                               [](const QString &, const QVariant &, const MethodResult &r) { r.success(); });
        QCOMPARE(await(DocumentsFolder::documentsPath()), std::optional<QString>());
    }

    void packageInformation()
    {
        PackageInfoPlugin::install();
        const QVariantMap info = await(MethodChannel(channels::packageInfo).invoke("getAll")).toMap();
        QCOMPARE(info.value("appName").toString(), QStringLiteral("Velcarion"));
        QVERIFY(!info.value("version").toString().isEmpty());
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, await(MethodChannel(channels::packageInfo).invoke("other")));
    }
};

QTEST_GUILESS_MAIN(PluginsTest)
#include "test_plugins.moc"
