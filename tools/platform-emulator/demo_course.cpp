/*
 * Builds the demo course from a tab-separated table, either given as text or read from the
 * emulator's built-in resource, and answers lookups on it. fromTable groups rows into modules by
 * key, keeping modules and lectures in the order they first appear. module, lecture and
 * lectureCount then scan that list in order.
 */
#include "demo_course.h"

#include <QFile>

#include <stdexcept>

namespace velcarion::emulator {

DemoCourse DemoCourse::fromTable(const QString &tableText)
{
    DemoCourse course;
    const QStringList lines = tableText.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The cells come from the raw line, not the trimmed one, so cell positions stay as
        // written; only the seconds cell is trimmed.
        const QStringList cells = lines[n].split(QLatin1Char('\t'));
        bool ok = false;
        // A row needs exactly five cells and a whole number of seconds; otherwise ok stays false
        // and the row throws, with n + 1 as the one-based line number.
        const int seconds = cells.size() == 5 ? cells[4].trimmed().toInt(&ok) : 0;
        if (!ok || cells[0].isEmpty() || cells[2].isEmpty())
            throw std::runtime_error("demo course table: malformed line " + std::to_string(n + 1));
        DemoModule *module = nullptr;
        // Rows of one module need not be adjacent: a later row with a known key joins that module,
        // whose title stays the one from its first row.
        for (auto &m : course.m_modules)
            if (m.key == cells[0])
                module = &m;
        if (!module) {
            course.m_modules.append(DemoModule{cells[0], cells[1], {}});
            module = &course.m_modules.last();
        }
        // Each lecture keeps its module key, which fileName needs to build "<module key>_<lecture
        // id>.mp4".
        module->lectures.append(DemoLecture{cells[2], cells[3], seconds, cells[0]});
    }
    return course;
}

DemoCourse DemoCourse::builtIn()
{
    QFile file(QStringLiteral(":/platform-emulator/demo_lectures.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo course table is missing from the resources");
    return fromTable(QString::fromUtf8(file.readAll()));
}

const DemoModule *DemoCourse::module(const QString &key) const
{
    for (const auto &m : m_modules)
        if (m.key == key)
            return &m;
    return nullptr;
}

const DemoLecture *DemoCourse::lecture(const QString &moduleKey, const QString &lectureId) const
{
    if (const DemoModule *m = module(moduleKey))
        for (const auto &l : m->lectures)
            if (l.id == lectureId)
                return &l;
    return nullptr;
}

int DemoCourse::lectureCount() const
{
    int count = 0;
    for (const auto &m : m_modules)
        count += int(m.lectures.size());
    return count;
}

} // namespace velcarion::emulator
