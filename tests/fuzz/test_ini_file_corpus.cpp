// Replays the preferences file's fuzz corpus in every build: each file's bytes are loaded and saved
// by our reader and writer and read by QSettings before and after (see ini_file_driver.h).

#include "corpus_rows.h"
#include "ini_file_driver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;

class IniFileCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data() { fuzz::addCorpusRows(QStringLiteral("ini_file")); }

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
