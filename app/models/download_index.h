#pragma once
// The download index as text: a JSON list of DownloadItem::toJson forms in table order. Reading it
// tolerates damage. Elements end where strings, escapes and nesting say; a damaged element costs
// only itself (one that leaves a brace or a quote open, or has one too many: the reading goes on
// where the next top-level element begins); a value nested in an element is never an element; a
// list cut short still gives the elements before the cut, and a closed list is never cut short.
// What to do with the items read back is the download manager's choice.

#include "models/download_item.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velcarion::download_index {

// One element of the list: the item it holds, or why it could not be read.
struct Element {
    std::optional<DownloadItem> item;
    QString error;
};

struct Reading {
    // What the text is instead of a list ("object", "unreadable text"); empty when it is a list.
    QString notAList;
    // No closing bracket: the last element may be a piece of one.
    bool cutShort = false;
    std::vector<Element> elements;
};

Reading read(const QString &text);
QString write(const QList<DownloadItem> &items);

} // namespace velcarion::download_index
