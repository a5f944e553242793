// Replays the preferences file's fuzz corpus in every build: each file's bytes are loaded and saved
// by our reader and writer and read by QSettings before and after (see ini_file_driver.h).

#include "ini_file_driver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;

class IniFileCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QDir corpus(qEnvironmentVariable("VELCARION_SOURCE_DIR") + "/tests/fuzz/corpus/ini_file");
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(names.size() >= 10, qPrintable(corpus.path()));
        for (const QString &name : names) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(name)) << file.readAll();
        }
    }

    void replays()
    {
        QFETCH(QByteArray, input);
        QTemporaryDir folder;
        const QString fault = fuzz::checkIniFile(input, QDir(folder.path()));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(IniFileCorpusTest)
#include "test_ini_file_corpus.moc"
