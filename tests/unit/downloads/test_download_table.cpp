// The download table: the size each completed item counts with in the totals, and the rows after a
// removal.

#include "services/download_table.h"

#include <QTest>

using namespace velcarion;

namespace {

// Every made item shares subject "m1". The table key is passed to put separately and is not
// derived from these fields here.
DownloadItem item(const QString &videoId, DownloadStatus status, qint64 totalBytes, qint64 downloadedBytes)
{
    DownloadItem made;
    made.subject = QStringLiteral("m1");
    made.videoId = videoId;
    made.status = status;
    made.totalBytes = totalBytes;
    made.downloadedBytes = downloadedBytes;
    return made;
}

} // namespace

class DownloadTableTest : public QObject {
    Q_OBJECT

private slots:
    // Each row's item sits beside a completed item of 1000000 bytes, so the expected totals are
    // that base plus the row's share.
    void completedTotals_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<qint64>("downloadedBytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("completed: its whole size") << DownloadStatus::Completed << qint64(300000) << qint64(250000) << 1
                                                   << qint64(300000);
        // A completed item whose total is 0 counts its downloaded bytes instead.
        QTest::newRow("completed, size unknown: its bytes")
            << DownloadStatus::Completed << qint64(0) << qint64(52428800) << 1 << qint64(52428800);
        QTest::newRow("paused: not counted") << DownloadStatus::Paused << qint64(300000) << qint64(100000) << 0 << qint64(0);
        QTest::newRow("failed: not counted") << DownloadStatus::Failed << qint64(300000) << qint64(300000) << 0 << qint64(0);
    }
    void completedTotals()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(qint64, totalBytes);
        QFETCH(qint64, downloadedBytes);
        QFETCH(int, count);
        QFETCH(qint64, bytes);
        DownloadTable table;
        table.put(QStringLiteral("m1_a"), item(QStringLiteral("a"), DownloadStatus::Completed, 1000000, 1000000));
        table.put(QStringLiteral("m1_b"), item(QStringLiteral("b"), status, totalBytes, downloadedBytes));

        // Rebuilds both totals from every row in the table.
        table.recountAllCompleted();
        QCOMPARE(table.completedCount(), 1 + count);
        QCOMPARE(table.completedBytes(), 1000000 + bytes);

        // One key counted again after its status changed: only its share moves.
        table.find(QStringLiteral("m1_a"))->status = DownloadStatus::Failed;
        // Marking m1_a Failed and recounting only that key removes its 1 item and 1000000 bytes,
        // leaving just m1_b's share.
        table.recountCompleted(QStringLiteral("m1_a"));
        QCOMPARE(table.completedCount(), count);
        QCOMPARE(table.completedBytes(), bytes);

        table.remove(QStringLiteral("m1_b"));
        // Recounting a key after it has been removed still takes its share out, which brings both
        // totals to zero.
        table.recountCompleted(QStringLiteral("m1_b"));
        QCOMPARE(table.completedCount(), 0);
        QCOMPARE(table.completedBytes(), qint64(0));
    }

    void aRemovalMovesTheLaterRowsUp()
    {
        DownloadTable table;
        for (const QString id : {"a", "b", "c", "d"})
            table.put("m1_" + id, item(id, DownloadStatus::Paused, 0, 0));
        // Putting under an existing key replaces the item in its current row: the count stays 4,
        // and row 1 now holds b2.
        table.put(QStringLiteral("m1_b"), item(QStringLiteral("b2"), DownloadStatus::Paused, 0, 0));
        QCOMPARE(table.count(), 4);
        QCOMPARE(table.at(1).videoId, QStringLiteral("b2"));

        // Removing row 1 shifts c and d up by one row, and the removed key no longer maps to any
        // row.
        table.remove(QStringLiteral("m1_b"));
        QCOMPARE(table.count(), 3);
        QCOMPARE(table.rowOf(QStringLiteral("m1_b")), -1);
        QVERIFY(!table.find(QStringLiteral("m1_b")));
        QCOMPARE(table.rowOf(QStringLiteral("m1_c")), 1);
        QCOMPARE(table.rowOf(QStringLiteral("m1_d")), 2);
        QCOMPARE(table.at(2).videoId, QStringLiteral("d"));
        QStringList order;
        for (const DownloadItem &kept : table.items())
            order << kept.videoId;
        QCOMPARE(order, (QStringList{"a", "c", "d"}));
    }
};

QTEST_GUILESS_MAIN(DownloadTableTest)
#include "test_download_table.moc"
