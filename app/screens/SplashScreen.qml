import QtQuick

Rectangle {
    color: "#0D1117"
}
