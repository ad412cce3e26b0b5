#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelApp/Assistants/AssistantLauncher.h"
#include "QuorvelApp/Connections/AccessKeyRegistry.h"
#include "QuorvelCore/Assistants/AssistantSetup.h"
#include "QuorvelCore/Onboarding/AssistantsStep.h"
#include "QuorvelCore/Onboarding/ListSearch.h"
#include "QuorvelCore/Sessions/SessionRegistry.h"
#include "QuorvelCore/Support/MainQueue.h"
#include "QuorvelDesktop/Views/BackgroundWork.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <QVariantMap>

namespace quorvel {

namespace {

template <typename Set> bool holds(const Set& set, Assistant assistant) {
    return set.contains(assistant.value());
}

std::vector<Assistant> inCatalogue(const std::function<bool(Assistant)>& test) {
    std::vector<Assistant> chosen;
    for (const Assistant assistant : Assistant::allCases()) {
        if (test(assistant)) {
            chosen.push_back(assistant);
        }
    }
    return chosen;
}

std::optional<Assistant> assistantNamed(const QString& id) {
    return Assistant::fromRawValue(id.toStdString());
}

} // namespace

AssistantsStepModel::AssistantsStepModel(Parts parts, QObject* parent)
    : QObject(parent)
    , parts_(std::move(parts))
    , record_(parts_.defaults)
    , preferences_(parts_.defaults)
    , foundRowModel_(
          new RowListModel("id", {"id", "name", "line", "installed", "marked", "connected", "busy"}, this))
    , missingRowModel_(
          new RowListModel("id", {"id", "name", "line", "installed", "marked", "connected", "busy"}, this)) {
    files_ = parts_.files ? parts_.files : std::make_shared<AssistantFiles>();
    // What the files hold decides where each assistant stands.
    connect(files_.get(), &AssistantFiles::changed, this, &AssistantsStepModel::notify);
    foundRowModel_->setRows(foundRows());
    missingRowModel_->setRows(missingRows());
    propertySignals_.start();
}

AssistantsStepModel::~AssistantsStepModel() = default;

template <typename Work, typename Done> void AssistantsStepModel::runReading(Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    runThen(
        parts_.background, parts_.mainQueue, this,
        [launcher = parts_.launcher, key = endpointKey(), work = std::move(work),
         order = files_->order()]() mutable {
            Result result = work();
            AssistantFiles::Read read =
                AssistantFiles::read(order, [&launcher, &key] { return launcher->holdings(key); });
            return std::pair<Result, AssistantFiles::Read>(std::move(result), std::move(read));
        },
        [this, done = std::move(done)](std::pair<Result, AssistantFiles::Read> both) mutable {
            files_->take(std::move(both.second));
            done(std::move(both.first));
        });
}

std::optional<AccessKey> AssistantsStepModel::endpointKey() const {
    return parts_.endpointKey ? parts_.endpointKey() : std::nullopt;
}

void AssistantsStepModel::notify() {
    foundRowModel_->setRows(foundRows());
    missingRowModel_->setRows(missingRows());
    propertySignals_.update();
    emit changed();
    // Observers may subscribe more while being told; a copy keeps the iteration sound.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        observer();
    }
}

void AssistantsStepModel::subscribe(std::function<void()> changed) {
    observers_.push_back(std::move(changed));
}

void AssistantsStepModel::track(SessionRegistry& sessions) {
    sessions.subscribe(guardedBy(this, [this](const std::vector<Session>& list) {
        std::set<Assistant::Case> connected;
        for (const Session& session : list) {
            if (const std::optional<Assistant> assistant = session.assistant()) {
                connected.insert(assistant->value());
            }
        }
        if (connected != connected_) {
            connected_ = std::move(connected);
            notify();
        }
    }));
}

void AssistantsStepModel::track(AccessKeyRegistry& connections) {
    hasDoor_ = true;
    keys_ = &connections;
    connections.subscribe(guardedBy(this, [this](const std::vector<HTTPConnection>& rows) {
        rows_ = rows;
        rowsTold_ = true;
        std::set<Assistant::Case> overHTTP;
        for (const HTTPConnection& row : rows) {
            if (const std::optional<Assistant> assistant = row.name.assistant()) {
                overHTTP.insert(assistant->value());
            }
        }
        overHTTP_ = std::move(overHTTP);
        notify();
    }));
    notify();
}

std::vector<Assistant> AssistantsStepModel::installed() const {
    return inCatalogue([this](Assistant assistant) { return isInstalled(assistant); });
}

std::map<Assistant::Case, AssistantSetupMark> AssistantsStepModel::storedMarks() const {
    std::map<Assistant::Case, AssistantSetupMark> marks;
    for (const Assistant assistant : Assistant::allCases()) {
        if (const std::optional<AssistantSetupMark> mark = record_.mark(assistant)) {
            marks.emplace(assistant.value(), *mark);
        }
    }
    return marks;
}

void AssistantsStepModel::refresh() {
    std::set<Assistant::Case> installed;
    for (const Assistant assistant : Assistant::allCases()) {
        if (parts_.launcher->isInstalled(assistant)) {
            installed.insert(assistant.value());
        }
    }
    installed_ = std::move(installed);
    marks_ = storedMarks();
    ways_ = storedWays();
    notify();
    readFiles();
}

void AssistantsStepModel::readFiles() {
    runReading([] { return true; }, [](bool) {});
}

std::map<Assistant::Case, ConnectionsPane::Way> AssistantsStepModel::storedWays() const {
    std::map<Assistant::Case, ConnectionsPane::Way> ways;
    for (const Assistant assistant : Assistant::allCases()) {
        ways.emplace(assistant.value(), record_.way(assistant, rows_));
    }
    return ways;
}

void AssistantsStepModel::reloadMarks() {
    std::map<Assistant::Case, AssistantSetupMark> marks = storedMarks();
    std::map<Assistant::Case, ConnectionsPane::Way> ways = storedWays();
    if (marks == marks_ && ways == ways_) {
        return;
    }
    std::erase_if(lastResults_, [&](const auto& result) {
        const auto before = marks_.find(result.first);
        const auto now = marks.find(result.first);
        const bool wasMarked = before != marks_.end();
        const bool isMarked = now != marks.end();
        return wasMarked != isMarked || (wasMarked && before->second != now->second) ||
               ways_[result.first] != ways[result.first];
    });
    ways_ = std::move(ways);
    marks_ = std::move(marks);
    notify();
}

void AssistantsStepModel::setUp(Assistant assistant) {
    if (holds(busy_, assistant)) {
        return;
    }
    busy_.insert(assistant.value());
    notify();
    runReading([launcher = parts_.launcher, assistant] { return launcher->setUp(assistant); },
               [this, assistant](const AssistantSetupResult& result) {
                   finishSetUp(assistant, result, ConnectionsPane::Way::direct);
               });
}

void AssistantsStepModel::setUpOverHTTP(Assistant assistant) {
    if (holds(busy_, assistant)) {
        return;
    }
    busy_.insert(assistant.value());
    notify();
    // Each press tries the door afresh, as the Connections pane's switch does: a port freed since the last
    // attempt is taken now, and one still held is said as it is now (and logged).
    if (parts_.openDoor && preferences_.localAddressEnabled(!overHTTP_.empty())) {
        parts_.openDoor();
    }
    // The token, the mode and the registry are read here, on the main thread; the setup runs its commands
    // elsewhere.
    const EndpointAuth mode = preferences_.auth();
    runReading(
        [launcher = parts_.launcher->withEndpointKey(endpointKey()).withAccessKeys(keys_), assistant, mode] {
            // Read as "<name> could not be set up: over the local address, <reason>.", or as "<name> could
            // not be set up: <reason>." where the reason names the local address itself (the door's own
            // sentences).
            const auto refused = [](const std::string& reason) {
                return AssistantSetupResult::failed(reason.find("local address") == std::string::npos
                                                        ? "over the local address, " + reason
                                                        : reason);
            };
            if (mode != EndpointAuth::token) {
                // The page shows the bare address for these modes: that is what is written.
                AssistantSetupResult result = launcher.setUpAddress(assistant);
                return result.kind() == AssistantSetupResult::Case::failed ? refused(result.reason())
                                                                           : result;
            }
            const AssistantHTTPSetupResult result = launcher.setUpOverHTTP(assistant);
            if (result.isAdded()) {
                return result.addedConnection()->result;
            }
            return refused(result.refusalReason());
        },
        [this, assistant, mode](const AssistantSetupResult& result) {
            if (mode == EndpointAuth::approval && result.mark() && parts_.invite) {
                parts_.invite();
            }
            finishSetUp(assistant, result, ConnectionsPane::Way::local);
        });
}

void AssistantsStepModel::setUp(Assistant assistant, ConnectionsPane::Way way) {
    if (way == ConnectionsPane::Way::local) {
        setUpOverHTTP(assistant);
    } else {
        setUp(assistant);
    }
}

void AssistantsStepModel::finishSetUp(Assistant assistant, const AssistantSetupResult& result,
                                      ConnectionsPane::Way way) {
    busy_.erase(assistant.value());
    lastResults_.insert_or_assign(assistant.value(), result);
    resultWays_.insert_or_assign(assistant.value(), way);
    copiedGeneric_ = false;
    // A setup that reached neither the assistant nor the clipboard leaves an earlier mark and way as they
    // were.
    if (const std::optional<AssistantSetupMark> mark = result.mark()) {
        remember(*mark, assistant);
        record_.setWay(assistant, way);
    }
    notify();
}

void AssistantsStepModel::remember(AssistantSetupMark mark, Assistant assistant) {
    record_.record(mark, assistant);
    marks_.insert_or_assign(assistant.value(), mark);
}

void AssistantsStepModel::open(Assistant assistant) {
    AssistantEffects& effects = parts_.launcher->effects();
    if (AssistantLauncher::open(assistant, effects)) {
        return;
    }
    const std::string_view download = assistant.downloadURL();
    if (download.starts_with("https://") || download.starts_with("http://")) {
        effects.open(download);
    }
}

std::optional<std::string> AssistantsStepModel::setupSummary(Assistant assistant) const {
    const std::optional<AssistantSetupResult> result = lastResult(assistant);
    if (!result) {
        return std::nullopt;
    }
    return result->summary(assistant, parts_.launcher->displayHome());
}

std::optional<AssistantSetupMark> AssistantsStepModel::mark(Assistant assistant) const {
    switch (standing(assistant).kind) {
    case AssistantStanding::Case::setUp:
        return AssistantSetupMark::setUp;
    case AssistantStanding::Case::copied:
        return AssistantSetupMark::copied;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<AssistantSetupResult> AssistantsStepModel::lastResult(Assistant assistant) const {
    const auto found = lastResults_.find(assistant.value());
    if (found == lastResults_.end()) {
        return std::nullopt;
    }
    // A setup that wrote an entry says what it wrote only while that entry is the one the assistant is on;
    // a refusal stays until the next setup.
    const auto way = resultWays_.find(assistant.value());
    const AssistantStanding now = standing(assistant);
    if (found->second.mark() && way != resultWays_.end() && (way->second != now.way || !now.isSetUp()) &&
        !awaitsConfirmation(assistant)) {
        return std::nullopt;
    }
    return found->second;
}

AssistantStanding AssistantsStepModel::standing(Assistant assistant) const {
    const auto found = marks_.find(assistant.value());
    // The address is on as the endpoint decides it: the stored switch, else whether anything is stored
    // (taken as on until the stored connections are told).
    return AssistantStanding::of(files_->of(assistant),
                                 {record_.way(assistant, rows_), record_.storedWay(assistant).has_value(),
                                  found != marks_.end() ? std::optional(found->second) : std::nullopt},
                                 preferences_.auth(),
                                 preferences_.localAddressEnabled(!rowsTold_ || !rows_.empty()));
}

bool AssistantsStepModel::awaitsConfirmation(Assistant assistant) const {
    const auto result = lastResults_.find(assistant.value());
    const auto way = resultWays_.find(assistant.value());
    return result != lastResults_.end() && result->second.kind() == AssistantSetupResult::Case::openedURL &&
           way != resultWays_.end() && way->second == ConnectionsPane::Way::direct &&
           standing(assistant).kind == AssistantStanding::Case::missing;
}

AssistantDetail::State AssistantsStepModel::detailState(Assistant assistant) const {
    if (holds(connected_, assistant)) {
        return AssistantDetail::State::connected();
    }
    switch (standing(assistant).kind) {
    case AssistantStanding::Case::setUp:
    case AssistantStanding::Case::copied:
        return AssistantDetail::State::setUp(assistant.opensAsApp());
    case AssistantStanding::Case::notUpdated:
        return AssistantDetail::State::notUpdated();
    case AssistantStanding::Case::elsewhere:
        return AssistantDetail::State::elsewhere();
    case AssistantStanding::Case::missing:
        return AssistantDetail::State::missing(awaitsConfirmation(assistant));
    case AssistantStanding::Case::unreadable:
        return AssistantDetail::State::unreadable();
    case AssistantStanding::Case::addressOff:
        return AssistantDetail::State::addressOff();
    case AssistantStanding::Case::none:
        break;
    }
    if (holds(installed_, assistant)) {
        return AssistantDetail::State::notSetUp();
    }
    return AssistantDetail::State::notInstalled();
}

AssistantHTTPOffer AssistantsStepModel::httpOffer(Assistant assistant) const {
    const std::optional<std::string> address =
        hasDoor_ ? std::optional<std::string>(parts_.launcher->httpURL()) : std::nullopt;
    return AssistantHTTPOffer::make(assistant, address, holds(overHTTP_, assistant));
}

std::optional<AssistantDetail::LocalOffer> AssistantsStepModel::localOffer() const {
    if (!hasDoor_ || !preferences_.localAddressEnabled(!overHTTP_.empty())) {
        return std::nullopt;
    }
    AssistantDetail::LocalOffer offer{parts_.launcher->httpURL(), preferences_.auth(), std::nullopt};
    if (offer.auth == EndpointAuth::token && parts_.endpointKey) {
        offer.key = parts_.endpointKey();
    }
    return offer;
}

std::optional<AccessKey> AssistantsStepModel::localToken() const {
    const std::optional<AssistantDetail::LocalOffer> offer = localOffer();
    return offer ? offer->key : std::nullopt;
}

AssistantDetail AssistantsStepModel::detail(Assistant assistant) const {
    AssistantDetail page =
        AssistantDetail::make(assistant, detailState(assistant), parts_.launcher->pipePath(),
                              parts_.launcher->bridgeEnvironment(), httpOffer(assistant), localOffer());
    const bool offersLocal = std::ranges::any_of(
        page.ways, [](const AssistantDetail::Way& way) { return way.kind == ConnectionsPane::Way::local; });
    const AssistantStanding now = standing(assistant);
    if (offersLocal && now.way == ConnectionsPane::Way::local) {
        page.current = ConnectionsPane::Way::local;
    }
    // Why what its file holds does not let it in.
    const AssistantHolding held = files_->of(assistant);
    const std::optional<ConfigFileEdit> edit = AssistantSetup::configFileEdit(assistant, "");
    const std::string file = edit ? edit->path : std::string();
    switch (now.kind) {
    case AssistantStanding::Case::notUpdated:
        page.notUpdatedLine = AssistantDetail::notUpdatedReason(held, preferences_.auth());
        break;
    case AssistantStanding::Case::elsewhere:
        page.notUpdatedLine = std::string(AssistantDetail::elsewhereLine);
        page.heldEntry = held.entry;
        break;
    case AssistantStanding::Case::missing:
        // Set up opens the assistant's own link where it carries no variables the link cannot.
        page.notUpdatedLine =
            AssistantDetail::missingReason(assistant, file, awaitsConfirmation(assistant),
                                           assistant.setupMethod() == AssistantSetupMethod::deeplink &&
                                               parts_.launcher->bridgeEnvironment().empty());
        break;
    case AssistantStanding::Case::unreadable:
        page.notUpdatedLine = AssistantDetail::unreadableReason(assistant, file, held);
        break;
    case AssistantStanding::Case::addressOff:
        // What its file holds, beside what Set up again writes in its place: the direct way, the one page
        // way while the address is off.
        page.notUpdatedLine = AssistantDetail::addressOffReason(assistant);
        page.heldEntry = held.entry;
        break;
    case AssistantStanding::Case::setUp:
    case AssistantStanding::Case::copied:
    case AssistantStanding::Case::none:
        break;
    }
    return page;
}

void AssistantsStepModel::copyConfiguration(Assistant assistant, ConnectionsPane::Way way) {
    if (way == ConnectionsPane::Way::direct) {
        copyDirectConfiguration(assistant);
        return;
    }
    const AssistantDetail page = detail(assistant);
    for (const AssistantDetail::Way& each : page.ways) {
        if (each.kind == ConnectionsPane::Way::local) {
            parts_.launcher->effects().copyToClipboard(each.configuration);
            return;
        }
    }
}

AssistantSetupResult AssistantsStepModel::copyDirectConfiguration(Assistant assistant) {
    AssistantSetupResult result = parts_.launcher->copyConfiguration(assistant);
    lastResults_.insert_or_assign(assistant.value(), result);
    resultWays_.erase(assistant.value());
    notify();
    return result;
}

void AssistantsStepModel::openGuide(const std::string& url) {
    if (url.starts_with("https://") || url.starts_with("http://")) {
        parts_.launcher->effects().open(url);
    }
}

void AssistantsStepModel::setQuery(std::string query) {
    if (query != query_) {
        query_ = std::move(query);
        notify();
    }
}

void AssistantsStepModel::setOpenedAssistant(std::optional<Assistant> assistant) {
    if (assistant != openedAssistant_) {
        openedAssistant_ = assistant;
        notify();
    }
}

void AssistantsStepModel::setCopiedGeneric(bool copied) {
    if (copied != copiedGeneric_) {
        copiedGeneric_ = copied;
        notify();
    }
}

std::vector<Assistant> AssistantsStepModel::visibleFound() const {
    const auto partition =
        AssistantsStep::partition([this](Assistant assistant) { return isInstalled(assistant); });
    return ListSearch::assistants(partition.found, query_);
}

std::vector<Assistant> AssistantsStepModel::visibleMissing() const {
    const auto partition =
        AssistantsStep::partition([this](Assistant assistant) { return isInstalled(assistant); });
    return ListSearch::assistants(partition.missing, query_);
}

bool AssistantsStepModel::hasMatches() const {
    return !visibleFound().empty() || !visibleMissing().empty();
}

std::optional<Assistant> AssistantsStepModel::pagedAssistant() const {
    std::vector<Assistant> visible = visibleFound();
    const std::vector<Assistant> missing = visibleMissing();
    visible.insert(visible.end(), missing.begin(), missing.end());
    if (openedAssistant_ && std::find(visible.begin(), visible.end(), *openedAssistant_) != visible.end()) {
        return openedAssistant_;
    }
    return visible.empty() ? std::nullopt : std::optional(visible.front());
}

std::optional<AssistantDetail> AssistantsStepModel::pagedAssistantDetail() const {
    const std::optional<Assistant> paged = pagedAssistant();
    return paged ? std::optional(detail(*paged)) : std::nullopt;
}

std::vector<Assistant> AssistantsStepModel::driven() const {
    return inCatalogue([this](Assistant assistant) { return mark(assistant) == AssistantSetupMark::setUp; });
}

std::vector<Assistant> AssistantsStepModel::handedOff() const {
    return inCatalogue([this](Assistant assistant) { return mark(assistant) == AssistantSetupMark::copied; });
}

QVariantList AssistantsStepModel::rows(const std::vector<Assistant>& assistants) const {
    QVariantList rows;
    for (const Assistant assistant : assistants) {
        const AssistantDetail::State state = detailState(assistant);
        rows.append(QVariantMap{
            {"id", toQString(assistant.rawValue())},
            {"name", toQString(assistant.displayName())},
            {"line", toQString(AssistantsStep::cardLine(state))},
            {"installed", isInstalled(assistant)},
            {"marked", mark(assistant).has_value()},
            {"connected", state.kind == AssistantDetail::State::Case::connected},
            {"busy", isBusy(assistant)},
        });
    }
    return rows;
}

QVariantList AssistantsStepModel::foundRows() const {
    return rows(visibleFound());
}

QVariantList AssistantsStepModel::missingRows() const {
    return rows(visibleMissing());
}

QStringList AssistantsStepModel::notes() const {
    QStringList lines;
    for (const Assistant assistant : visibleFound()) {
        const AssistantDetail::State state = detailState(assistant);
        if (state.kind != AssistantDetail::State::Case::setUp &&
            state.kind != AssistantDetail::State::Case::connected) {
            continue;
        }
        const std::optional<std::string> summary = setupSummary(assistant);
        lines.append(summary ? QString::fromStdString(*summary) : toQString(assistant.blurb()));
    }
    return lines;
}

namespace {

QStringList identifiers(const std::vector<Assistant>& assistants) {
    QStringList ids;
    for (const Assistant assistant : assistants) {
        ids.append(toQString(assistant.rawValue()));
    }
    return ids;
}

} // namespace

QStringList AssistantsStepModel::drivenIDs() const {
    return identifiers(driven());
}

QStringList AssistantsStepModel::handedOffIDs() const {
    return identifiers(handedOff());
}

QVariantList AssistantsStepModel::openableRows() const {
    return rows(AssistantsStep::openable(driven()));
}

QString AssistantsStepModel::openedAssistantID() const {
    if (!openedAssistant_) {
        return {};
    }
    return toQString(openedAssistant_->rawValue());
}

void AssistantsStepModel::setOpenedAssistantID(const QString& id) {
    setOpenedAssistant(assistantNamed(id));
}

void AssistantsStepModel::setUpAssistant(const QString& id) {
    if (const std::optional<Assistant> assistant = assistantNamed(id)) {
        setUp(*assistant);
    }
}

void AssistantsStepModel::openAssistant(const QString& id) {
    if (const std::optional<Assistant> assistant = assistantNamed(id)) {
        open(*assistant);
    }
}

void AssistantsStepModel::copyGenericConfiguration() {
    const CopySnippet snippet = parts_.launcher->genericSnippet();
    if (parts_.launcher->effects().copyToClipboard(snippet.text)) {
        setCopiedGeneric(true);
    }
}

void AssistantsStepModel::copyText(const QString& text) {
    parts_.launcher->effects().copyToClipboard(text.toStdString());
}

} // namespace quorvel
