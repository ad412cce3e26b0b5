#include "QuorvelCore/Reminders/RemindersAccessError.h"

#include "QuorvelCore/Support/InWords.h"
#include "QuorvelCore/Support/SystemReach.h"

namespace quorvel {

RemindersAccessError RemindersAccessError::noSuchList(const std::string& title) {
    return RemindersAccessError(Case::noSuchList,
                                "There is no reminders list named \"" + title +
                                    "\". Leave the list out to use the default, or use one of the lists that "
                                    "appears in reminders_list results.",
                                title);
}

RemindersAccessError RemindersAccessError::noSuchList(const std::string& title,
                                                      const std::vector<std::string>& lists) {
    const std::string named = "There is no reminders list named \"" + title + "\"";
    if (lists.empty()) {
        return RemindersAccessError(Case::noSuchList, named + "; there are no reminders lists.", title);
    }
    std::vector<std::string> known;
    for (const std::string& list : lists) {
        known.push_back("\"" + list + "\"");
    }
    const std::string sentence = named + ". The " + (lists.size() == 1 ? "list is " : "lists are ") +
                                 InWords::list(known) + "; leave the list out to list " +
                                 (lists.size() == 1 ? "it." : "them all.");
    return RemindersAccessError(Case::noSuchList, sentence, title);
}

RemindersAccessError RemindersAccessError::noSuchReminder(const std::string& id) {
    return RemindersAccessError(
        Case::noSuchReminder, "No reminder has the id \"" + id + "\". Ids come from reminders_list results.",
        id);
}

RemindersAccessError RemindersAccessError::saveFailed(const std::string& storeError) {
    return RemindersAccessError(Case::saveFailed, "The reminder could not be saved: " + storeError,
                                storeError);
}

RemindersAccessError RemindersAccessError::denied() {
    return RemindersAccessError(Case::denied,
                                "Quorvel does not have Reminders access. " +
                                    SystemReach::askAgain("Reminders") + " Then try again.",
                                {});
}

RemindersAccessError RemindersAccessError::unreachable() {
    return RemindersAccessError(Case::unreachable, SystemReach::cannotReach("Reminders"), {});
}

} // namespace quorvel
