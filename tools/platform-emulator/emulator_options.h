#pragma once
// What the emulator is started with (command-line options of velcarion-platform-emulator).

#include <QString>
#include <QtGlobal>

namespace velcarion::emulator {

struct EmulatorOptions {
    quint16 port = 8787;                 // 0 takes any free port (tests)
    QString mediaDir;                    // folder of the lecture files "<module>_<id>.mp4"
    QString stateFile;                   // JSON state file; empty keeps the state in memory only
    QString publicUrl;                   // origin written into absolute addresses; empty: http://127.0.0.1:<port>

    QString demoEmail = QStringLiteral("student@velcarion.test");
    QString demoPassword = QStringLiteral("masterclass");
    QString demoName = QStringLiteral("Demo Student");
    QString demoMobile = QStringLiteral("9876543210");
    bool demoEnrolled = true;            // false: the demo account starts without course access
    int demoAccessYears = 2;

    QString gatewayKeyId = QStringLiteral("rzp_live_velcarion"); // the only key the stand-in checkout accepts
    QString googleClientId;              // empty: any client identifier is accepted

    QString latestVersion = QStringLiteral("1.0.10"); // what /downloads/version.json announces
    int latestBuild = 1;
    QString changelog;

    qint64 lectureBytesPerSecond = 0;    // throttles lecture files and streams; 0 sends at full speed
};

} // namespace velcarion::emulator
