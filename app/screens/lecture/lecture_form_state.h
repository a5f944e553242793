#pragma once
// One of the lecture page's two forms (the add-note dialog, the ask sheet): a title and a text, the
// video time fixed when the form opens, and the submission. A blank title sends nothing; a send that
// fails keeps the typed text for the next opening and says so in a snack bar.
//
// The page state owns both forms and hands each the way it sends (the notes provider's call with the
// lecture's fields); close() ends a form with the page: its fields empty and no later answer shows.

#include "engine/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velcarion {

class NotesQaProvider;

class LectureFormState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The lecture page's state owns its forms")

    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    // The time fixed at opening, in whole seconds: what a submission sends, and the add-note
    // dialog's title.
    Q_PROPERTY(double time READ time NOTIFY timeChanged FINAL)
    // The same time in minutes and seconds: the ask sheet's time box.
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY timeLabelChanged FINAL)

public:
    static inline const QString doubtSubmittedText =
        QStringLiteral("Doubt submitted to instructor! You will be notified on reply.");
    static inline const QString doubtFailedText =
        QStringLiteral("Your doubt could not be sent. Your text is kept: please try again.");
    static inline const QString noteFailedText =
        QStringLiteral("Your note could not be saved. Your text is kept: please try again.");

    // Sends the trimmed title and text at the time fixed at opening; true once the platform took it.
    // Called when the form is submitted, so it reads the lecture's fields of that moment.
    using Sender = std::function<Task<bool>(QString title, QString text, double videoTimestamp)>;

    // sentText: the snack bar after a successful send ("" for none).
    LectureFormState(Sender sender, QString failedText, QString sentText, QObject *parent);

    QString title() const { return m_title; }
    void setTitle(const QString &text);
    QString text() const { return m_text; }
    void setText(const QString &text);
    double time() const { return m_time; }
    QString timeLabel() const { return m_timeLabel; }

    // Fixes the time (the video's position now) and empties the fields, or brings back the text of
    // a send that failed.
    Q_INVOKABLE void open(double position);
    // False (nothing sent) for a blank title; otherwise starts the send and gives true.
    Q_INVOKABLE bool submit();
    // The page is gone: the fields empty, and answers still to come show nothing.
    void close();

    // The notes provider's calls behind the two forms; a failure is logged and reads as not sent.
    static Task<bool> addNote(QPointer<NotesQaProvider> notes, QString content, QString subject, QString title,
                              QString videoId, double videoTimestamp);
    static Task<bool> addQuestion(QPointer<NotesQaProvider> notes, QString description, QString subject,
                                  QString title, QString videoTitle, double videoTimestamp);

signals:
    void titleChanged();
    void textChanged();
    void timeChanged();
    void timeLabelChanged();

private:
    struct Draft {
        QString title;
        QString text;
    };

    Task<void> send(QString title, QString text, double videoTimestamp);

    Sender m_sender;
    QString m_failedText;
    QString m_sentText;
    QString m_title;
    QString m_text;
    QString m_timeLabel = QStringLiteral("00:00");
    // The whole seconds fixed at the last opening.
    double m_time = 0;
    bool m_closed = false;
    // The text of the last send that failed, given back at the next opening.
    std::optional<Draft> m_unsent;
};

} // namespace velcarion
