#pragma once
// The end of the process.
//
// When the application quits (aboutToQuit: its event loop has ended, every object still lives),
// quitting() asks whatever holds a native resource or unsaved state to start its final work (a
// player's release, the last write of an index). That work keeps a Hold while it runs, and the
// event loop turns on until no Hold is left, for at most finalWorkMs. Destructors only start work:
// no event loop runs inside one, and what a destructor starts is waited for at the end as well.

#include <QObject>

namespace velcarion {

class ProcessExit : public QObject {
    Q_OBJECT
public:
    // The longest the end of the process waits for final work.
    static constexpr int finalWorkMs = 5000;

    // The one of the running application (made on first use), or nullptr without an application.
    static ProcessExit *instance();

    // Keeps the end of the process waiting while it lives: a local of the coroutine doing final work.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };
    // The holds that live now.
    static int holds();

    // What the end of the process runs (on aboutToQuit): quitting(), then the event loop until
    // no hold is left or finalWorkMs have passed. True when every hold was released.
    bool finish();

signals:
    void quitting();

private:
    explicit ProcessExit(QObject *parent);
};

} // namespace velcarion
