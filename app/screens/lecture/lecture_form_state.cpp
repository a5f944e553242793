/*
 * Holds one lecture form's title, text and fixed time, and sends them through the Sender given at
 * construction. open() fixes the time and its label, then either brings back the draft of a failed
 * send or empties the fields. submit() trims the title and text and starts send() detached, and
 * send() awaits the sender and reports the outcome in a snack bar unless close() ran first.
 * addNote() and addQuestion() wrap the provider's calls, turning a destroyed provider or a thrown
 * error into false.
 */
#include "screens/lecture/lecture_form_state.h"

#include "core/logging.h"
#include "providers/notes_qa_provider.h"
#include "screens/lecture/lecture_format.h"
#include "widgets/shell_overlay.h"

#include <cmath>

namespace velcarion {

LectureFormState::LectureFormState(Sender sender, QString failedText, QString sentText, QObject *parent)
    : QObject(parent), m_sender(std::move(sender)), m_failedText(std::move(failedText)), m_sentText(std::move(sentText))
{
}

void LectureFormState::setTitle(const QString &text)
{
    // An equal value emits nothing, so a QML binding that writes the same text back does not loop.
    if (text == m_title)
        return;
    m_title = text;
    emit titleChanged();
}

void LectureFormState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void LectureFormState::open(double position)
{
    // Negative positions clamp to zero and fractions are floored; for example 75.9 gives 75.
    const double time = std::floor(std::max(0.0, position));
    if (time != m_time) {
        m_time = time;
        emit timeChanged();
    }
    // minutesSeconds() floors and clamps the same way, so the label matches time; 75.9 gives
    // "01:15".
    const QString label = LectureFormat::minutesSeconds(position);
    if (label != m_timeLabel) {
        m_timeLabel = label;
        emit timeLabelChanged();
    }
    // The draft is taken and cleared together, so it comes back only once; a later opening with no
    // new failure empties the fields.
    const Draft draft = m_unsent.value_or(Draft{});
    m_unsent.reset();
    setTitle(draft.title);
    setText(draft.text);
}

bool LectureFormState::submit()
{
    // A title of only whitespace counts as blank, while the text may be empty.
    const QString title = m_title.trimmed();
    if (title.isEmpty())
        return false;
    // The fields keep what was typed; nothing here clears them after a submission.
    detach(this, send(title, m_text.trimmed(), m_time));
    return true;
}

void LectureFormState::close()
{
    m_closed = true;
    setTitle(QString());
    setText(QString());
}

Task<void> LectureFormState::send(QString title, QString text, double videoTimestamp)
{
    // With no sender the send counts as failed, so the draft is kept and the failure snack bar
    // shows.
    const bool sent = m_sender ? co_await m_sender(title, text, videoTimestamp) : false;
    // Checked after the await because close() may run while the sender is pending; once closed,
    // neither a snack bar nor a draft comes out.
    if (m_closed)
        co_return;
    if (sent) {
        // An empty sentText means a successful send shows nothing.
        if (!m_sentText.isEmpty())
            ShellOverlay::instance()->showSnackBar(m_sentText, ShellOverlay::successColor());
        co_return;
    }
    // Nothing is lost: the typed text comes back at the next opening.
    m_unsent = Draft{title, text};
    ShellOverlay::instance()->showSnackBar(m_failedText, ShellOverlay::failureColor());
}

Task<bool> LectureFormState::addNote(QPointer<NotesQaProvider> notes, QString content, QString subject, QString title,
                                     QString videoId, double videoTimestamp)
{
    // The QPointer is null once the provider is destroyed, so the call is skipped and reads as not
    // sent.
    if (!notes)
        co_return false;
    try {
        // Errors derived from std::exception are logged and fall through to false.
        co_return co_await notes->addNote(content, subject, title, videoId, videoTimestamp);
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << "[VideoPlayerScreen] Note not saved:" << e.what();
    }
    co_return false;
}

Task<bool> LectureFormState::addQuestion(QPointer<NotesQaProvider> notes, QString description, QString subject,
                                         QString title, QString videoTitle, double videoTimestamp)
{
    if (!notes)
        co_return false;
    try {
        co_return co_await notes->addQa(description, subject, title, videoTitle, videoTimestamp);
    } catch (const std::exception &e) {
        qCDebug(lcNotes).noquote() << "[VideoPlayerScreen] Doubt not sent:" << e.what();
    }
    co_return false;
}

} // namespace velcarion
