/*
 * Implements data and roleNames for the note, question and order lists. Each data call validates
 * the index, reads the record at that row from m_rows, and maps the role to a field or a derived
 * value. The first role of each enum returns the whole record, and unknown roles return an empty
 * QVariant. roleNames gives QML the property names for these roles.
 */
#include "listmodels/note_list_model.h"
#include "listmodels/order_list_model.h"
#include "listmodels/question_list_model.h"

namespace velcarion {

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects invalid indexes, rows out of range and indexes with a parent, so
    // m_rows.at is never reached with a bad row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NoteModel &note = m_rows.at(index.row());
    switch (role) {
    case NoteRole:
        return QVariant::fromValue(note);
    case IdRole:
        return note.id;
    case Qt::DisplayRole:
    case TitleRole:
        return note.title;
    case ContentRole:
        return note.content;
    case VideoTimestampRole:
        return note.videoTimestamp;
    case FormattedTimestampRole:
        // The formatted timestamp is computed on every data call from the note, next to the raw
        // VideoTimestampRole value.
        return note.formattedTimestamp();
    case CreatedAtRole:
        return note.createdAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    // IdRole is exposed to QML as noteId, not id.
    return {{NoteRole, "note"},
            {IdRole, "noteId"},
            {TitleRole, "title"},
            {ContentRole, "content"},
            {VideoTimestampRole, "videoTimestamp"},
            {FormattedTimestampRole, "formattedTimestamp"},
            {CreatedAtRole, "createdAt"}};
}

QVariant QuestionListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QaQuestion &question = m_rows.at(index.row());
    switch (role) {
    case QuestionRole:
        return QVariant::fromValue(question);
    case Qt::DisplayRole:
    case TitleRole:
        return question.title;
    case DescriptionRole:
        return question.description;
    case AuthorRole:
        return question.author;
    case AnswersRole:
        // answersForQml is called on each request, so the converted answers are not cached by the
        // model.
        return question.answersForQml();
    case AnswerCountRole:
        return int(question.answers.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> QuestionListModel::roleNames() const
{
    return {{QuestionRole, "question"},   {TitleRole, "title"},   {DescriptionRole, "description"},
            {AuthorRole, "author"},       {AnswersRole, "answers"}, {AnswerCountRole, "answerCount"}};
}

QVariant OrderListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OrderModel &order = m_rows.at(index.row());
    switch (role) {
    case OrderRole:
        return QVariant::fromValue(order);
    // For orders, DisplayRole gives the order id, since an order has no title field.
    case Qt::DisplayRole:
    case OrderIdRole:
        return order.orderId;
    case OrderStatusRole:
        return order.orderStatus;
    case OrderDateRole:
        // The order date, current step, delivered flag and shipment flag are OrderModel methods
        // evaluated on each data call.
        return order.orderDate();
    case ProductNameRole:
        // Name and price come from the order's nested product.
        return order.product.name;
    case PriceRole:
        return order.product.price;
    case CurrentStepRole:
        return order.currentStep();
    case IsDeliveredRole:
        return order.isDelivered();
    case HasShipmentRole:
        return order.hasShipment();
    default:
        return {};
    }
}

QHash<int, QByteArray> OrderListModel::roleNames() const
{
    return {{OrderRole, "order"},           {OrderIdRole, "orderId"},         {OrderStatusRole, "orderStatus"},
            {OrderDateRole, "orderDate"},   {ProductNameRole, "productName"}, {PriceRole, "price"},
            {CurrentStepRole, "currentStep"}, {IsDeliveredRole, "isDelivered"}, {HasShipmentRole, "hasShipment"}};
}

} // namespace velcarion
