/*
 * Lists questions through the base's Rows holder. setQuestions replaces the list as one reset, and
 * prepend inserts a single row at position 0 and always emits countChanged.
 */
#pragma once
// The questions of the open lecture's module, newest added first.

#include "listmodels/record_list_model.h"
#include "models/qa_question.h"

namespace velcarion {

class QuestionListModel : public RecordListModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from NotesQaProvider.questionModel")

public:
    // AnswersRole returns what answersForQml gives, while AnswerCountRole counts the answers list
    // directly.
    enum Role { QuestionRole = Qt::UserRole + 1, TitleRole, DescriptionRole, AuthorRole, AnswersRole, AnswerCountRole };
    Q_ENUM(Role)

    explicit QuestionListModel(QObject *parent = nullptr) : RecordListModelBase(parent) {}

    int count() const override { return m_rows.size(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setQuestions(const QList<QaQuestion> &questions) { m_rows.setList(questions); }
    void prepend(const QaQuestion &question) { m_rows.prepend(question); }

private:
    Rows<QaQuestion> m_rows{*this};
};

} // namespace velcarion
