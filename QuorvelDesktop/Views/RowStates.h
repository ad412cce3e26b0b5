#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// The states that the models put in their rows and pages, as enumerations the views compare
/// (`RowStates.Connected`): the models decide the state, the views only draw it. Several models show the
/// same states (the panel, the Assistants pane and its pages), so the enumerations live here, with the
/// views' other shared pieces. QML reaches an enumerator only by a name that starts with a capital letter.
class RowStates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only its enumerations are used")

public:
    /// Where an assistant stands; `NotUpdated`: its settings as they stand do not let it reach Quorvel (on
    /// the local address with what the mode in force does not take, or while the address is off; another
    /// entry, or none, under Quorvel's name; a file that does not parse).
    enum class Assistant { SetUp, Connected, NotSetUp, NotInstalled, NotUpdated };
    Q_ENUM(Assistant)
    /// Where an app's permission stands, as its page's badge shows it.
    enum class Grant { Granted, Required, Denied, NotChecked };
    Q_ENUM(Grant)
    /// A list row's state glyph.
    enum class Mark { Off, On, Attention, Live };
    Q_ENUM(Mark)
    /// The colour a figure or a state pill is drawn in.
    enum class Tone { Plain, Positive, Alert };
    Q_ENUM(Tone)
    /// What the main button of an assistant's page does; `NoAction`: the page has none.
    enum class AssistantAction { GetApp, OpenApp, RunSetUp, RunSetUpAgain, NoAction };
    Q_ENUM(AssistantAction)
};

} // namespace quorvel
