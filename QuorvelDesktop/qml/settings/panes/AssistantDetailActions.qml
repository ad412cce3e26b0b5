import QtQuick

// What an assistant's page asks its owner to do, each with the page's assistant (its identifier); `way` is
// "direct" or "local". The owner connects each signal. Main thread only.
QtObject {
    signal setUp(string assistant, string way)
    signal open(string assistant)
    signal getAssistant(string assistant)
    signal copyConfiguration(string assistant, string way)
    // Shows the token in the page's configuration, or masks it again.
    signal revealToken(bool revealed)
    signal openGuide(string url)
}
