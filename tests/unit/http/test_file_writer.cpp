// FileWriter: chunks reach the file in order through the worker, also far beyond what may wait at
// once; a failed write (a full disk) is reported by a later write or the close and keeps what was
// written; a writer dropped without close still writes what it was given.

#include "core/file_writer.h"

#include "support/await_task.h"
#include "support/file_size_limit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A chunk whose bytes tell its number and their place.
QByteArray chunk(int number, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((number * 7 + i / 4096) & 0xff);
    return data;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Outcome {
    bool writes = true; // every write so far succeeded, as the writes saw it
    bool closed = false;
};

// Writes count chunks of size and closes, as a transfer does.
Task<Outcome> writeChunks(QString path, QIODevice::OpenMode mode, int count, qint64 size, QString *error)
{
    FileWriter writer;
    if (!writer.open(path, mode | QIODevice::Unbuffered)) {
        *error = writer.errorString();
        co_return Outcome{false, false};
    }
    Outcome outcome;
    for (int i = 0; i < count && outcome.writes; ++i)
        outcome.writes = co_await writer.write(chunk(i, size));
    outcome.closed = co_await writer.close();
    *error = writer.errorString();
    co_return outcome;
}

} // namespace

class FileWriterTest : public QObject {
    Q_OBJECT

private slots:
    void writesInOrder_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<qint64>("chunkSize");
        // 40 MiB: five times what may wait at once, so writes wait for the worker.
        QTest::newRow("new file, beyond the pending bound") << QByteArray() << 40 << MiB;
        QTest::newRow("appended to kept bytes") << QByteArray(300'000, 'k') << 12 << 256 * 1024LL;
        QTest::newRow("nothing written") << QByteArray() << 0 << MiB;
    }
    void writesInOrder()
    {
        QFETCH(QByteArray, kept);
        QFETCH(int, chunks);
        QFETCH(qint64, chunkSize);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lecture.enc"));
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
        if (!kept.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kept);
            mode = QIODevice::WriteOnly | QIODevice::Append;
        }
        QString error;
        const Outcome outcome = awaitTask(writeChunks(path, mode, chunks, chunkSize, &error), 60000);
        QVERIFY(outcome.writes);
        QVERIFY(outcome.closed);
        QVERIFY(error.isEmpty());
        QByteArray expected = kept;
        for (int i = 0; i < chunks; ++i)
            expected += chunk(i, chunkSize);
        QVERIFY(readFile(path) == expected);
    }

    void aFullDiskFailsAndKeepsWhatWasWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lecture.enc"));
        const qint64 limit = 3 * MiB / 2;
        QString error;
        Outcome outcome;
        {
            FileSizeLimit full(limit);
            outcome = awaitTask(writeChunks(path, QIODevice::WriteOnly | QIODevice::Truncate, 6, MiB, &error));
        }
        QVERIFY(!outcome.closed);
        QVERIFY(!error.isEmpty());
        QByteArray expected = chunk(0, MiB) + chunk(1, MiB);
        expected.truncate(limit);
        QVERIFY(readFile(path) == expected);
    }

    void anOpenThatFailsSaysWhy()
    {
        QString error;
        const Outcome outcome = awaitTask(
            writeChunks(QStringLiteral("/nonexistent-folder/lecture.enc"), QIODevice::WriteOnly, 1, 10, &error));
        QVERIFY(!outcome.writes);
        QVERIFY(!error.isEmpty());
    }

    void aWriterDroppedWithoutCloseStillWritesEverything()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lecture.enc"));
        QByteArray expected;
        {
            FileWriter writer;
            QVERIFY(writer.open(path, QIODevice::WriteOnly | QIODevice::Unbuffered));
            // Not awaited: everything is queued at once, and the writer goes before the worker ends.
            for (int i = 0; i < 6; ++i) {
                FileWriter::Wait queued = writer.write(chunk(i, MiB));
                Q_UNUSED(queued);
                expected += chunk(i, MiB);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), qint64(expected.size()), 20000);
        QTRY_VERIFY(readFile(path) == expected);
    }
};

QTEST_GUILESS_MAIN(FileWriterTest)
#include "test_file_writer.moc"
