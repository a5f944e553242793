import QtQuick
import Velcarion

// One glyph of the Material icon font, by its ligature name ("dashboard", "logout", ...).
Text {
    property string name
    property int size: 24

    text: name
    font.family: VelcarionApp.themeProvider.iconFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
