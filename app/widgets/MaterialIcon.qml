import QtQuick
import QtQuick.Controls
import Velcarion

// One Material icon by its ligature name ("play_arrow"), in the icon font the theme provides.
Label {
    property string name
    property real size: 24

    text: name
    font.family: VelcarionApp.themeProvider ? VelcarionApp.themeProvider.iconFamily : ""
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
