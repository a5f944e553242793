// The download index's reader on damaged texts: which elements it reads, which it gives up, and
// whether it says the list is cut short.

#include "models/download_index.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace velcarion;

namespace {

// A whole index element for the lecture m1_<id>, with members added at its end.
std::string record(const std::string &id, const std::string &members = {})
{
    return R"({'videoId':')" + id + R"(','subject':'m1','title':'Lecture )" + id
           + R"(','filename':'f.mp4','durationSeconds':60,'status':'completed','progress':1.0,)"
           + R"('downloadedBytes':10,'totalBytes':10,'localEncPath':'/s/m1_)" + id + R"(.enc','downloadedAt':null)"
           + members + "}";
}

// An object that reads as an item, for nesting inside an element: it is never an element itself.
const std::string ghost = R"({'videoId':'ghost','subject':'s','localEncPath':'/s/s_ghost.enc'})";

const std::string a = record("a"), b = record("b"), c = record("c");

// The texts here write JSON's quotes as ' (which JSON texts never hold here): that keeps them
// readable, and the tool that reads this file for Qt's meta-objects trips over raw strings holding
// an odd number of double quotes.
QString text(std::string json)
{
    std::replace(json.begin(), json.end(), '\'', '"');
    return QString::fromStdString(json);
}

QStringList videoIds(const download_index::Reading &reading)
{
    QStringList ids;
    for (const download_index::Element &element : reading.elements) {
        if (element.item)
            ids << element.item->videoId;
    }
    return ids;
}

int errors(const download_index::Reading &reading)
{
    return int(std::count_if(reading.elements.begin(), reading.elements.end(),
                             [](const download_index::Element &element) { return !element.item; }));
}

} // namespace

class DownloadIndexTest : public QObject {
    Q_OBJECT

private slots:
    // Element boundaries follow strings, escapes and nesting; a damaged element costs only itself,
    // and the list is cut short only when the text ends before its closing bracket.
    void readsEachElementInItsPlace_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("cutShort");

        QTest::newRow("whole list, blanks around") << text(" \n[ " + a + " ,\n" + b + " ]\n ") << QStringList{"a", "b"} << 0
                                                   << false;
        QTest::newRow("a quote gone before brackets in a text")
            << text(R"([{'videoId':'a','subject':'m1','title:']]'},)" + b + "," + c + "]") << QStringList{"b", "c"} << 1
            << false;
        QTest::newRow("a quote gone in the last element")
            << text("[" + a + R"(,{'videoId':'b','title:'t'}])") << QStringList{"a"} << 1 << false;
        QTest::newRow("two elements with a quote gone")
            << text(R"([{'videoId':'x','title:'t'},)" + a + R"(,{'videoId':'y','title:'u'},)" + b + "]")
            << QStringList{"a", "b"} << 2 << false;
        QTest::newRow("comma and brace in a text of an element that errs")
            << text(R"([{'videoId':'x','title':',{}]','durationSeconds':1.5},)" + b + "]") << QStringList{"b"} << 1
            << false;
        QTest::newRow("comma and brace in a text of a whole element")
            << text(R"([{'videoId':'a','title':'x,{},y'},{'videoId':'b','title':',{\'videoId\':\'g\'},'}])")
            << QStringList{"a", "b"} << 0 << false;
        QTest::newRow("one element that errs, with comma and braces in a text")
            << text(R"([{'videoId':'x','title':'one,{},two','durationSeconds':1.5}])") << QStringList{} << 1 << false;
        QTest::newRow("item-like object inside an element that errs")
            << text(R"([{'videoId':'x','durationSeconds':1.5,'x':[0,)" + ghost + "]}," + b + "]") << QStringList{"b"}
            << 1 << false;
        QTest::newRow("item-like objects inside a whole element")
            << text("[" + record("a", R"(,'x':[0,)" + ghost + "," + ghost + "]") + "," + b + "]")
            << QStringList{"a", "b"} << 0 << false;
        QTest::newRow("a quote gone before an item-like object in its element")
            << text(R"([{'videoId':'x','title:'t','x':[0,)" + ghost + ",1]}," + b + "]") << QStringList{"b"} << 1
            << false;
        QTest::newRow("a quote gone after an item-like object in its element")
            << text(R"([{'videoId':'x','x':[0,)" + ghost + R"(,1],'title:'t'},)" + b + "]") << QStringList{"b"} << 1
            << false;
        QTest::newRow("a quote gone in the last element, before an item-like object")
            << text("[" + a + R"(,{'videoId':'x','title:'t','x':[0,)" + ghost + ",1]}]") << QStringList{"a"} << 1
            << false;
        QTest::newRow("a closing brace gone") << text(R"([{'videoId':'x','title':'t',)" + b + "," + c + "]")
                                              << QStringList{"b", "c"} << 1 << false;
        QTest::newRow("an opening brace gone") << text("[" + a + R"(,'videoId':'x','x':[0,)" + ghost + "]}," + c + "]")
                                               << QStringList{"a", "c"} << 1 << false;
        QTest::newRow("escaped quotes and backslashes in texts")
            << text(R"([{'videoId':'a','title':'say \'],{\' \\','filename':'C:\\d\\'},)" + b + "]")
            << QStringList{"a", "b"} << 0 << false;
        QTest::newRow("a quote gone after escaped quotes and backslashes")
            << text(R"([{'videoId':'x','title':'say \'hi\'','filename:'C:\\'},)" + b + "]") << QStringList{"b"} << 1
            << false;
        QTest::newRow("cut in the middle of an element") << text("[" + a + "," + b.substr(0, 40)) << QStringList{"a"} << 1
                                                         << true;
        QTest::newRow("cut inside an item-like object of an element")
            << text("[" + a + R"(,{'videoId':'b','x':[0,)" + ghost) << QStringList{"a"} << 1 << true;
        QTest::newRow("cut in an element after a bracket") << text("[" + a + R"(,{'videoId':'b','x':[0])")
                                                           << QStringList{"a"} << 1 << true;
        QTest::newRow("cut after a comma") << text("[" + a + ",") << QStringList{"a"} << 0 << true;
        QTest::newRow("cut after an element") << text("[" + a + "," + b) << QStringList{"a", "b"} << 0 << true;
    }
    void readsEachElementInItsPlace()
    {
        QFETCH(QString, index);
        QFETCH(QStringList, read);
        QFETCH(int, errors);
        QFETCH(bool, cutShort);
        const download_index::Reading reading = download_index::read(index);
        QVERIFY(reading.notAList.isEmpty());
        QCOMPARE(videoIds(reading), read);
        QCOMPARE(::errors(reading), errors);
        QCOMPARE(reading.cutShort, cutShort);
    }

    // One character gone from an element, or a quote, bracket, comma or backslash added inside it,
    // anywhere: the other elements are all read, nothing nested is read as an element, the change
    // costs at most one error, and the list is still whole.
    void aChangeInsideAnElementCostsOnlyThatElement()
    {
        const std::vector<std::string> elements{
            a, record("b", R"(,'x':[0,)" + ghost + ",1]"),
            R"({'videoId':'c','subject':'m1','title':']],{},[ say \'hi\' at C:\\dir\\','localEncPath':'/s/m1_c.enc'})",
            record("d")};
        for (size_t changed = 0; changed < elements.size(); ++changed) {
            QStringList others;
            for (size_t i = 0; i < elements.size(); ++i) {
                if (i != changed)
                    others << QString(QChar('a' + int(i)));
            }
            for (size_t at = 0; at < elements[changed].size(); ++at) {
                // The character gone (0), or one added before it.
                for (const char added : {'\0', '"', '{', '}', '[', ']', ',', '\\'}) {
                    std::string element = elements[changed];
                    if (added == 0)
                        element.erase(at, 1);
                    else if (at > 0)
                        element.insert(at, 1, added);
                    else
                        continue; // before the element: not inside it
                    std::string list = "[";
                    for (size_t i = 0; i < elements.size(); ++i)
                        list += (i ? "," : "") + (i == changed ? element : elements[i]);
                    const QString index = text(list + "]");
                    const download_index::Reading reading = download_index::read(index);
                    QStringList read = videoIds(reading);
                    const QByteArray where = index.toUtf8() + " read as " + read.join(',').toUtf8() + " with "
                                             + QByteArray::number(::errors(reading)) + " errors";
                    QVERIFY2(!reading.cutShort, where);
                    QVERIFY2(::errors(reading) <= 1, where);
                    QVERIFY2(!read.contains(QStringLiteral("ghost")), where);
                    // The changed element may still read, as itself or with another videoId.
                    if (read.size() == others.size() + 1)
                        read.removeAt(int(changed));
                    QVERIFY2(read == others, where);
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(DownloadIndexTest)
#include "test_download_index.moc"
