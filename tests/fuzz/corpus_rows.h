#pragma once
// A fuzz corpus as the rows of a data-driven test: column "input", a row a file, named after it.

#include <QDir>
#include <QFile>
#include <QtTest>

namespace velcarion::fuzz {

inline void addCorpusRows(const QString &corpusName)
{
    QTest::addColumn<QByteArray>("input");
    const QDir corpus(qEnvironmentVariable("VELCARION_SOURCE_DIR") + QStringLiteral("/tests/fuzz/corpus/") + corpusName);
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    QVERIFY2(names.size() >= 10, qPrintable(corpus.path()));
    for (const QString &name : names) {
        QFile file(corpus.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

} // namespace velcarion::fuzz
