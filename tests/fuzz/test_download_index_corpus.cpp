// Replays the download index's fuzz corpus in every build (see download_index_driver.h).

#include "corpus_rows.h"
#include "download_index_driver.h"

#include <QtTest>

using namespace velcarion;

// Each corpus row's bytes go through checkDownloadIndex, the same check the fuzzer runs. A
// non-empty answer names the property that broke and fails that row, with the answer as its
// message.
class DownloadIndexCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data() { fuzz::addCorpusRows(QStringLiteral("download_index")); }

    void replays()
    {
        QFETCH(QByteArray, input);
        const QString fault = fuzz::checkDownloadIndex(input);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(DownloadIndexCorpusTest)
#include "test_download_index_corpus.moc"
