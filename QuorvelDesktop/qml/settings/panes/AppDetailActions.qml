import QtQuick

// What an app's page asks its owner to do; the owner connects each signal. Main thread only.
QtObject {
    signal setEnabled(string app, bool on)
    signal openSystemSettings(string url)
}
