#pragma once
// Textures that native plugins produce and the application's views show, by identifier.
//
// A plugin registers a TextureSource and reports its identifier over its channel; a view item in the
// application library looks the source up here and lets it build the item's scene-graph node. The
// application never sees how the frames are made.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QQuickWindow;
class QSGNode;

namespace velcarion {

class TextureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Scene-graph thread, while the GUI thread is blocked (QQuickItem::updatePaintNode): returns the
    // node showing the newest frame inside rect, reusing old when it can (old is this source's node).
    virtual QSGNode *updateNode(QSGNode *old, QQuickWindow *window, const QRectF &rect) = 0;
    // Whether the node takes the newest frame itself each time it renders: then a new frame needs
    // only a repaint of the window, not a synchronisation with the GUI thread.
    virtual bool nodeTakesNewestFrame() const { return false; }

signals:
    // A new frame can be shown (emitted on the GUI thread).
    void frameAvailable();
};

class TextureRegistry {
public:
    // The process-wide registry (GUI thread only).
    static TextureRegistry &instance();
    qint64 registerTexture(TextureSource *source)
    {
        const qint64 id = ++m_lastId;
        m_sources.insert(id, source);
        return id;
    }
    void unregisterTexture(qint64 id) { m_sources.remove(id); }
    TextureSource *texture(qint64 id) const { return m_sources.value(id).data(); }

private:
    qint64 m_lastId = 0;
    QHash<qint64, QPointer<TextureSource>> m_sources;
};

} // namespace velcarion
