#pragma once
// The demo course the emulator serves: modules of short lectures, read from the table that
// scripts/make_demo_media.sh also uses to make the lecture files.

#include <QList>
#include <QString>

namespace velcarion::emulator {

struct DemoLecture {
    QString id;
    QString title;
    int durationSeconds = 0;
    QString moduleKey;
    // File name inside the media folder: "<module key>_<lecture id>.mp4".
    QString fileName() const { return moduleKey + QLatin1Char('_') + id + QStringLiteral(".mp4"); }
};

struct DemoModule {
    QString key;
    QString title;
    QList<DemoLecture> lectures;
};

class DemoCourse {
public:
    // Parses the tab-separated table: module key, module title, lecture id, lecture title, seconds.
    // Blank lines and lines starting with '#' are skipped; a malformed line throws std::runtime_error.
    static DemoCourse fromTable(const QString &tableText);
    // The table built into the emulator.
    static DemoCourse builtIn();

    const QList<DemoModule> &modules() const { return m_modules; }
    const DemoModule *module(const QString &key) const;
    const DemoLecture *lecture(const QString &moduleKey, const QString &lectureId) const;
    int lectureCount() const;

private:
    QList<DemoModule> m_modules;
};

} // namespace velcarion::emulator
