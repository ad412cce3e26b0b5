pragma Singleton
import QtQuick

// Addresses of the images the provider "quorvel" paints: symbols, the mark, app and assistant icons.
QtObject {
    function hex(c) {
        return String(c).replace("#", "")
    }
    function symbol(name, color, secondary) {
        var url = "image://quorvel/symbol/" + name + "?color=" + hex(color)
        if (secondary !== undefined && secondary !== null)
            url += "&secondary=" + hex(secondary)
        return url
    }
    function mark(color) {
        return "image://quorvel/mark?color=" + hex(color)
    }
    function app(identifier) {
        return "image://quorvel/app/" + identifier
    }
    function assistant(identifier, color) {
        return "image://quorvel/assistant/" + encodeURIComponent(identifier) + "?color=" + hex(color)
    }
}
