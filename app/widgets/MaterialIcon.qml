import QtQuick
import QtQuick.Controls
import Velcarion

// One glyph of the Material icon font by its ligature name ("play_arrow", "logout"), a square of
// `size` unless laid out otherwise. Decorative: assistive tools skip it.
Label {
    property string name
    property real size: 24

    text: name
    font.family: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.iconFamily : ""
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
