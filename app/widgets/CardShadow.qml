import QtQuick
import Qt5Compat.GraphicalEffects

// A soft shadow under a rounded card: place it before the card, in the same parent, with the card's
// geometry. Cards clip their content, so the shadow cannot be one of their children.
RectangularGlow {
    id: shadow

    required property Item card
    property real cardRadius: 12
    property bool dark: true

    x: card.x
    y: card.y + 2
    width: card.width
    height: card.height
    visible: card.visible
    glowRadius: 8
    spread: 0
    color: dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.10)
    // RectangularGlow's corner radius counts from the outer edge of the glow.
    cornerRadius: cardRadius + glowRadius
}
