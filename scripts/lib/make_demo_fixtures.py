"""Writes the demo fixture folder (fixtures/demo) that fake runs serve.

The data is invented and deterministic: running the script twice gives the same files byte for byte. The demo's
"now" is 2026-03-11T09:30:00Z (a Wednesday); events, mail, messages and weather are laid out around it.
Phone numbers use the ranges set aside for fiction (+44 20 7946 0xxx, +1 ... 555-01xx); e-mail addresses use the
example.com, example.org and example.net domains.

    bash scripts/make-demo-fixtures [OUTPUT_FOLDER]

OUTPUT_FOLDER is fixtures/demo of the repository unless named.
"""

import argparse
import json
import random
from datetime import datetime, timedelta, timezone
from pathlib import Path

NOW = datetime(2026, 3, 11, 9, 30, tzinfo=timezone.utc)
RNG = random.Random(20260311)


def iso(moment):
    return moment.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def at(day, hour=0, minute=0, second=0):
    """An instant in March 2026, UTC."""
    return datetime(2026, 3, day, hour, minute, second, tzinfo=timezone.utc)


def uk_phone(n):
    return "+44 20 7946 0%03d" % n


def us_phone(n):
    return "+1 202 555 01%02d" % n


def write(folder, app, name, value):
    target = folder / app / name
    target.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(value, indent=2, ensure_ascii=False) + "\n"
    target.write_text(text, encoding="utf-8")
    return target


# ---------------------------------------------------------------------------------------------------------------
# People: the user is Alex Rowan; everyone else is invented here.

ME_WORK = "alex.rowan@harbourline.example.com"
ME_PERSONAL = "alex.rowan@example.net"

PEOPLE = [
    # (name, organization, e-mail, phone)
    ("Priya Natarajan", "Harbourline", "priya.natarajan@harbourline.example.com", uk_phone(101)),
    ("Tomasz Wierzbicki", "Harbourline", "tomasz.w@harbourline.example.com", uk_phone(102)),
    ("Maren Holt", None, "maren.holt@example.net", uk_phone(103)),
    ("Sam Adeyemi", None, "sam.adeyemi@example.org", uk_phone(104)),
    ("Ines Calloway", "Fernhill Studio", "ines@fernhill.example.com", uk_phone(105)),
    ("Ravi Okonkwo", "Harbourline", "ravi.okonkwo@harbourline.example.com", uk_phone(106)),
    ("Hannah Lindqvist", "Tidewater Labs", "hannah@tidewater.example.org", uk_phone(107)),
    ("Dev Chaudhary", "Harbourline", "dev.chaudhary@harbourline.example.com", uk_phone(108)),
    ("Lucía Ferreira", None, "lucia.ferreira@example.net", uk_phone(109)),
    ("Oliver Brandt", "Copperleaf Books", "oliver@copperleaf.example.com", uk_phone(110)),
    ("Grace Mbeki", "Harbourline", "grace.mbeki@harbourline.example.com", uk_phone(111)),
    ("Jonah Whitfield", "Gritstone Climbing", "jonah@gritstone.example.com", uk_phone(112)),
    ("Aiko Tanabe", "Tidewater Labs", "aiko.tanabe@tidewater.example.org", us_phone(13)),
    ("Felix Moreau", None, "felix.moreau@example.org", uk_phone(114)),
    ("Nadia Petrova", "Harbourline", "nadia.petrova@harbourline.example.com", uk_phone(115)),
    ("Callum Reid", "Reid & Sons Plumbing", "callum@reidandsons.example.com", uk_phone(116)),
    ("Beatriz Santos", "Fernhill Studio", "beatriz@fernhill.example.com", uk_phone(117)),
    ("Eamon Gallagher", None, "eamon.g@example.net", uk_phone(118)),
    ("Yusuf Demir", "Harbourline", "yusuf.demir@harbourline.example.com", uk_phone(119)),
    ("Clara Johansson", "Elm Park Primary School", "office@elmparkprimary.example.org", uk_phone(120)),
    ("Marcus Bell", None, "marcus.bell@example.com", us_phone(21)),
    ("Rosa Delgado", "Marigold Thai Kitchen", "bookings@marigold.example.com", uk_phone(122)),
    ("Theo Novak", "Harbourline", "theo.novak@harbourline.example.com", uk_phone(123)),
    ("Imogen Price", "Alder Row Dental", "reception@alderrowdental.example.com", uk_phone(124)),
    ("Kwame Asante", None, "kwame.asante@example.org", uk_phone(125)),
    ("Freya Lund", "Tidewater Labs", "freya.lund@tidewater.example.org", uk_phone(126)),
    ("Gabriel Okafor", "Harbourline", "gabriel.okafor@harbourline.example.com", uk_phone(127)),
    ("Mei Lin", None, "mei.lin@example.net", us_phone(28)),
    ("Patrick Doyle", "Saltmarsh Leisure Centre", "patrick.doyle@saltmarsh.example.org", uk_phone(129)),
    ("Anya Kowalczyk", None, "anya.k@example.com", uk_phone(130)),
    ("Ben Achterberg", "Fernhill Studio", "ben@fernhill.example.com", uk_phone(131)),
    ("Sofia Marchetti", None, "sofia.marchetti@example.org", uk_phone(132)),
    ("Hugo Larsen", "Harbourline", "hugo.larsen@harbourline.example.com", uk_phone(133)),
    ("Zara Haddad", None, "zara.haddad@example.net", uk_phone(134)),
    ("Mum", None, "june.rowan@example.net", uk_phone(135)),
    ("Elliot Rowan", None, "elliot.rowan@example.net", uk_phone(136)),
]
PERSON = {p[0]: p for p in PEOPLE}


def sender(name):
    person = PERSON[name]
    return "%s <%s>" % (person[0], person[2])


# ---------------------------------------------------------------------------------------------------------------
# Calendar


def calendar():
    events = []

    def add(id, title, cal, start, end, all_day=False, location=None, notes=None):
        event = {"id": id, "title": title, "calendar": cal, "start": iso(start), "end": iso(end), "isAllDay": all_day}
        if location is not None:
            event["location"] = location
        if notes is not None:
            event["notes"] = notes
        events.append(event)

    add("evt-run-0308", "Long run", "Personal", at(8, 8), at(8, 9, 30), location="Saltmarsh Park",
        notes="Easy pace, 14 km loop past the boating lake.")
    # A daily stand-up and a twice-weekly yoga class: series as a calendar shows their occurrences.
    for day in (9, 10, 11, 12, 13):
        add("evt-standup-03%02d" % day, "Team stand-up", "Work", at(day, 9, 15), at(day, 9, 30),
            location="Video call")
    for day in (9, 11, 16):
        add("evt-yoga-03%02d" % day, "Yoga", "Personal", at(day, 7), at(day, 8), location="Saltmarsh Leisure Centre")
    add("evt-inset-day-0309", "Inset day: Elliot's school closed", "Family", at(9), at(10), all_day=True)
    add("evt-planning-0309", "Quarterly planning", "Work", at(9, 13), at(9, 16),
        location="Room 3B, Harbour House",
        notes="Bring the Q2 roadmap draft and the hiring plan.")
    add("evt-dentist-0310", "Dentist", "Personal", at(10, 8), at(10, 8, 45), location="Alder Row Dental",
        notes="Check-up and clean. Arrive 5 minutes early.")
    add("evt-bookclub-0310", "Book club", "Personal", at(10, 19), at(10, 21), location="The Lantern Room",
        notes="This month: \"The Salt Archive\". Sofia is hosting.")
    add("evt-design-review-0311", "Design review: onboarding flow", "Work", at(11, 10), at(11, 11),
        location="Room 3B, Harbour House",
        notes="Priya presents the new permission screens. Decide on the copy for the Mail step.")
    add("evt-lunch-priya-0311", "Lunch with Priya", "Personal", at(11, 12, 30), at(11, 13, 30),
        location="Tallow & Rye Bakery")
    add("evt-one-on-one-0311", "1:1 with Tomasz", "Work", at(11, 15), at(11, 15, 30), location="Video call")
    add("evt-dry-cleaning-0311", "Pick up dry cleaning", "Personal", at(11, 17, 45), at(11, 18))
    # Every event has an id, so that calendar_update_event can reach each one.
    add("evt-fire-alarm-0312", "Fire alarm test", "Work", at(12, 11), at(12, 11, 5), location="Harbour House")
    add("evt-coffee-marcus-0312", "Coffee with Marcus", "Personal", at(12, 8), at(12, 8, 45),
        location="Brindle Coffee")
    add("evt-fernhill-call-0312", "Client call: Fernhill Studio", "Work", at(12, 14), at(12, 15),
        location="Video call",
        notes="Agenda: invoice 2041, the April launch date, and the new logo files.")
    add("evt-climbing-0312", "Climbing with Jonah", "Personal", at(12, 18, 30), at(12, 20),
        location="Gritstone Climbing Wall")
    add("evt-maren-birthday", "Maren's birthday", "Family", at(13), at(14), all_day=True,
        notes="Gift: the ceramics workshop voucher.")
    add("evt-sprint-demo-0313", "Sprint demo", "Work", at(13, 16), at(13, 17), location="Room 1A, Harbour House")
    add("evt-drinks-0313", "Leaving drinks for Hugo", "Work", at(13, 17, 15), at(13, 19),
        location="The Lantern Room")
    add("evt-maren-dinner-0313", "Birthday dinner for Maren", "Family", at(13, 19, 30), at(13, 22),
        location="Marigold Thai Kitchen", notes="Table for five under Rowan.")
    add("evt-market-0314", "Farmers' market", "Personal", at(14, 10), at(14, 11, 30),
        location="Quillon Street Market")
    add("evt-swim-0314", "Swimming lesson (Elliot)", "Family", at(14, 14), at(14, 14, 45),
        location="Saltmarsh Leisure Centre")
    add("evt-mum-lunch-0315", "Lunch at Mum's", "Family", at(15, 12), at(15, 15), location="22 Bramble Close")
    add("evt-summit", "Northern Product Summit", "Work", at(16), at(18), all_day=True, location="Manchester",
        notes="Talk on Tuesday at 11:20, hall B.")
    add("evt-train-0316", "Train to Manchester", "Work", at(16, 7, 10), at(16, 9, 18),
        location="Elm Park Station", notes="Coach C, seat 42. Booking reference QX7P2L.")
    return events


# ---------------------------------------------------------------------------------------------------------------
# Reminders


def reminders():
    items = [
        ("rem-001", "Personal", "Renew passport", "Photos are in the top drawer.", at(20, 9), False, 1),
        ("rem-002", "Personal", "Buy a card for Maren", None, at(12, 18), False, 5),
        ("rem-003", "Personal", "Book car service", "Reid & Sons said any Tuesday.", None, False, 0),
        ("rem-004", "Personal", "Return library books", None, at(9, 17), True, 0),
        ("rem-005", "Personal", "Water the tomato seedlings", None, at(11, 19), False, 0),
        ("rem-006", "Personal", "Pay the window cleaner", "£24, cash or transfer.", at(10, 12), True, 0),
        ("rem-007", "Personal", "Call Mum about Sunday", None, at(13, 18), False, 5),
        ("rem-008", "Personal", "Order climbing shoes", "Size 42, the ones Jonah recommended.", None, True, 9),
        ("rem-009", "Work", "Send the Q2 roadmap draft to Grace", None, at(11, 16), False, 1),
        ("rem-010", "Work", "Review Dev's pull request on the sync engine", None, at(11, 12), False, 5),
        ("rem-011", "Work", "Submit expenses for February", "Train tickets and the client lunch.", at(6, 17), True, 5),
        ("rem-012", "Work", "Prepare slides for the Northern Product Summit", None, at(15, 20), False, 1),
        ("rem-013", "Work", "Reply to Ines about invoice 2041", None, at(12, 10), False, 0),
        ("rem-014", "Work", "Book a room for the sprint demo", None, at(9, 10), True, 0),
        ("rem-015", "Work", "Write Hugo's leaving card message", None, at(13, 12), False, 9),
        ("rem-016", "Work", "Update the on-call rota", None, None, False, 0),
    ]
    result = []
    for id, list_name, title, notes, due, completed, priority in items:
        item = {"id": id, "list": list_name, "title": title}
        if notes is not None:
            item["notes"] = notes
        if due is not None:
            item["due"] = iso(due)
        item["completed"] = completed
        item["priority"] = priority
        result.append(item)
    return result


# ---------------------------------------------------------------------------------------------------------------
# Contacts


def contacts():
    result = []
    for index, (name, organization, email, phone) in enumerate(PEOPLE, start=1):
        contact = {"id": "contact-%03d" % index, "name": name}
        if organization is not None:
            contact["organization"] = organization
        emails = [email]
        phones = [phone]
        if organization == "Harbourline":
            phones.append(uk_phone(500 + index))
        if name in ("Maren Holt", "Sam Adeyemi", "Mum"):
            emails.append(name.split()[0].lower() + ".home@example.com")
        if name == "Rosa Delgado":
            emails = []
        if name in ("Oliver Brandt", "Hannah Lindqvist"):
            phones = []
        contact["emails"] = emails
        contact["phones"] = phones
        result.append(contact)
    return result


# ---------------------------------------------------------------------------------------------------------------
# Notes (plain text, the first line being the title, as Notes gives it)


def notes():
    raw = [
        ("Groceries", "Groceries\nEggs (12)\nSourdough from Tallow & Rye\nOat milk\nLemons\nParmesan\nBasil\n"
                      "Dishwasher tablets"),
        ("Trip to Lisbon", "Trip to Lisbon\nFlights: 16 May, back 21 May\nStay near Príncipe Real\n"
                           "Ask Lucía about the tile museum and the best pastelaria\nTram 28 early in the morning"),
        ("Ideas for the onboarding flow", "Ideas for the onboarding flow\n- Show which apps are used before asking "
                                          "for permissions\n- One screen per permission, with the reason first\n"
                                          "- Let people skip Mail and come back later\n- Celebrate the first answer"),
        ("Book club picks", "Book club picks\nThe Salt Archive (March)\nNorthern Lights Over Quillon Street (April)\n"
                            "A Short History of Lanterns (May)\nSuggestions welcome: ask Sofia"),
        ("Climbing log", "Climbing log\n3 Mar: sent the orange 6a on the slab wall\n5 Mar: worked the blue "
                         "overhang, fell at the last hold\n10 Mar: rest, fingers sore"),
        ("Wi-Fi for guests", "Wi-Fi for guests\nNetwork: AlderRow-Guest\nPassword: printed on the router's card"),
        ("Summit talk outline", "Summit talk outline\n1. Why assistants need local context\n2. Permissions people "
                                "understand\n3. Three demos: calendar, mail search, directions\n4. What we learned\n"
                                "Time: 25 minutes + questions"),
        ("Garden plan", "Garden plan\nRaised bed 1: tomatoes, basil\nRaised bed 2: beans, courgettes\n"
                        "Order compost before April\nFix the water butt tap"),
        ("Recipes to try", "Recipes to try\nMarigold's green curry (Rosa gave the recipe)\nRye and fennel crackers\n"
                           "Lemon and ricotta pancakes"),
        ("Home insurance", "Home insurance\nRenewal due 2 April\nPolicy number in the Personal mail archive\n"
                           "Compare at least two quotes"),
        ("1:1 notes — Tomasz", "1:1 notes — Tomasz\n- Wants to lead the sync engine rewrite\n- Pairing with Dev "
                               "on Thursdays\n- Conference budget: yes, the Berlin one in June"),
        ("Gift ideas", "Gift ideas\nMaren: ceramics workshop voucher (bought)\nElliot: swimming goggles, the "
                       "blue ones\nMum: a good pair of secateurs"),
    ]
    return [{"id": "note-%03d" % i, "name": name, "body": body} for i, (name, body) in enumerate(raw, start=1)]


# ---------------------------------------------------------------------------------------------------------------
# Mail


WORK_COLLEAGUES = ["Priya Natarajan", "Tomasz Wierzbicki", "Ravi Okonkwo", "Dev Chaudhary", "Grace Mbeki",
                   "Nadia Petrova", "Yusuf Demir", "Theo Novak", "Gabriel Okafor", "Hugo Larsen"]
CLIENTS = ["Ines Calloway", "Beatriz Santos", "Ben Achterberg", "Hannah Lindqvist", "Aiko Tanabe", "Freya Lund"]
FRIENDS = ["Maren Holt", "Sam Adeyemi", "Lucía Ferreira", "Felix Moreau", "Eamon Gallagher", "Marcus Bell",
           "Kwame Asante", "Mei Lin", "Anya Kowalczyk", "Sofia Marchetti", "Zara Haddad", "Jonah Whitfield"]
FAMILY = ["Mum", "Elliot Rowan"]

PROJECTS = ["sync engine", "onboarding flow", "billing migration", "search index", "mobile release",
            "permissions screens", "status panel", "support dashboard"]
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"]
TIMES = ["9:30", "10:00", "11:15", "13:00", "14:30", "15:45", "16:00"]
PLACES = ["Tallow & Rye", "Brindle Coffee", "The Lantern Room", "Marigold Thai Kitchen", "Quillon Street Market"]

WORK_TEMPLATES = [
    ("Re: {project} timeline",
     "Hi Alex,\n\nI've pulled the {project} estimates together. We're looking at {weeks} weeks if we keep the "
     "current scope, or {weeks_short} if we drop the export step for now.\n\nCan we decide on {weekday}? I'd "
     "rather not start the next sprint without it.\n\nThanks,\n{first}"),
    ("{Project}: review notes",
     "Alex,\n\nA few notes from today's review of the {project}:\n\n- the error messages need another pass\n"
     "- we still log too much at info level\n- the retry logic looks right to me\n\nI've opened tickets for the "
     "first two. Shout if you disagree.\n\n{first}"),
    ("Can we move our 1:1?",
     "Hi Alex,\n\nSomething came up on {weekday} afternoon. Could we move our 1:1 to {time} instead? If that "
     "doesn't work I'm free most of {weekday2} too.\n\nCheers,\n{first}"),
    ("Incident summary: {project}",
     "Hi all,\n\nShort summary of yesterday's incident with the {project}. Requests started failing at {time} "
     "after a configuration change; we rolled back {minutes} minutes later. No data was lost.\n\nFollow-ups:\n"
     "1. add a check for the setting at start-up\n2. alert on the error rate, not only on latency\n\n"
     "Full write-up in the team folder by {weekday}.\n\n{first}"),
    ("Hiring: {role} shortlist",
     "Hi Alex,\n\nWe have {count} candidates left for the {role} role. I've put their take-home results in the "
     "shared sheet. Could you do the final interviews on {weekday}? Two slots, {time} and the one after.\n\n"
     "Thanks!\n{first}"),
    ("Quick question about the {project}",
     "Hey Alex,\n\nDo you remember why we cap the batch size at {count}00? I'm tempted to raise it, but I'd like "
     "to know what bit us last time before I do.\n\n{first}"),
    ("Slides for {weekday}",
     "Hi Alex,\n\nAttached are my slides for {weekday}'s sprint demo, mostly screenshots of the {project}. "
     "I'll need about {minutes} minutes. Let me know if you'd like me to cut anything.\n\n{first}"),
    ("Lunch & learn: {topic}",
     "Hi everyone,\n\nThis {weekday} at {time} we have a lunch & learn on {topic}. Food from {place} will be in "
     "the kitchen from 12:45.\n\nBring questions!\n{first}"),
    ("Budget check for Q2",
     "Hi Alex,\n\nFinance asked each team for its Q2 forecast by {weekday}. Our current spend is on track; the "
     "only new line is the conference travel (about £{amount}). Could you confirm the numbers in the sheet?\n\n"
     "Best,\n{first}"),
    ("On-call handover",
     "Hi Alex,\n\nHanding over on-call. Quiet week apart from one alert on the {project} on {weekday} night "
     "(a disk filled up; cleaned and a ticket is open). Runbook updated.\n\n{first}"),
]

CLIENT_TEMPLATES = [
    ("Invoice {invoice}",
     "Hello Alex,\n\nPlease find attached invoice {invoice} for the February work on the {project}, £{amount} "
     "due within 30 days. Let me know if you need a purchase order number on it.\n\nKind regards,\n{first}\n"
     "{organization}"),
    ("Launch date for the new site",
     "Hi Alex,\n\nWe're aiming to launch on {date}. Before then we need the final copy for the "
     "pricing page and sign-off on the logo files I sent last week.\n\nWould a call on {weekday2} at {time} "
     "work?\n\nBest,\n{first}"),
    ("Logo files, round {count}",
     "Hi Alex,\n\nHere's round {count} of the logo. We tightened the spacing and tried a warmer teal. The "
     "files are in the shared folder as SVG and PNG.\n\nThoughts welcome,\n{first}"),
    ("Workshop follow-up",
     "Hi Alex,\n\nThanks for hosting the workshop. My notes are below:\n\n- users want fewer steps to connect "
     "an assistant\n- the permissions wording tested well\n- people asked for a dark mode\n\nShall we meet "
     "again in two weeks?\n\n{first}"),
]

PERSONAL_TEMPLATES = [
    ("Dinner on {weekday}?",
     "Hey!\n\nAre you free for dinner on {weekday}? I was thinking {place} around 7:30. {other} might come "
     "too.\n\n{first}"),
    ("Photos from the weekend",
     "Hi Alex,\n\nHere are the photos from Saturday. The one of the boating lake came out really well. "
     "Let me know if you'd like the full-size ones.\n\nx {first}"),
    ("Sunday plans",
     "Hello love,\n\nLunch on Sunday is at 12 as usual. Could you bring a dessert? Elliot says he'll bring "
     "the board game, so we may be there all afternoon.\n\nMum x"),
    ("Re: climbing this week",
     "Alex,\n\n{weekday} works for me. Let's meet at the wall at 6:30 and try the new problems on the "
     "overhang. Bring chalk, I'm out.\n\n{first}"),
    ("Book club: next month's pick",
     "Hi all,\n\nThe votes are in and next month's book is \"Northern Lights Over Quillon Street\". We'll meet "
     "at {place} on the second Tuesday.\n\nHappy reading,\n{first}"),
    ("Lisbon in May",
     "Olá Alex!\n\nSo happy you're coming to Lisbon. You must try the custard tarts near the tram stop, and "
     "the tile museum is worth a morning. I'll send a list of places.\n\nBeijinhos,\n{first}"),
    ("Borrowing your drill",
     "Hi Alex,\n\nCould I borrow your drill on {weekday}? I'm finally putting up the shelves. I'll return it "
     "the same evening, promise.\n\nThanks,\n{first}"),
    ("Running club results",
     "Hi {me},\n\nGreat run on Sunday! Your time for the 10 km was {minutes}:{seconds}. Next club run is "
     "{weekday} at 7am from the park gates.\n\n{first}"),
]

RECEIPTS = [
    ("Copperleaf Books", "orders@copperleaf.example.com", "Your Copperleaf Books order",
     "Thank you for your order.\n\nOrder number: CB-{order}\nThe Salt Archive (paperback)  £9.99\nDelivery  "
     "£2.50\nTotal  £12.49\n\nWe'll let you know when it ships."),
    ("Marigold Thai Kitchen", "bookings@marigold.example.com", "Your table at Marigold Thai Kitchen",
     "Your booking is confirmed.\n\nTable for {count} on {weekday} at 19:30.\nBooking reference: MT{order}\n\n"
     "Call us on +44 20 7946 0122 if your plans change."),
    ("Northline Rail", "tickets@northline.example.com", "Your e-tickets to Manchester",
     "Booking reference QX7P2L\n\nElm Park to Manchester, 16 March, 07:10, coach C, seat 42\nReturn 18 March, "
     "17:40\n\nTotal paid: £{amount}.00\nShow the QR code on your phone or print it."),
    ("Saltmarsh Leisure Centre", "bookings@saltmarsh.example.org", "Swimming lessons: spring term",
     "Thank you for booking the spring term swimming lessons for Elliot Rowan.\n\nSaturdays 14:00-14:45, "
     "10 weeks from 7 March.\nAmount paid: £{amount}.00"),
    ("Gritstone Climbing", "hello@gritstone.example.com", "Your 10-visit pass",
     "Thanks for buying a 10-visit pass. Visits left: {count}.\n\nOpening hours: weekdays 10:00-22:00, "
     "weekends 9:00-20:00."),
    ("Alder Row Dental", "reception@alderrowdental.example.com", "Appointment reminder",
     "This is a reminder of your appointment on Tuesday 10 March at 08:00 with Dr Price.\n\nPlease arrive five "
     "minutes early."),
]

NEWSLETTERS = [
    ("Quillon Street Market", "news@quillonmarket.example.org", "This Saturday at the market",
     "This Saturday: early rhubarb, wild garlic and the return of the cheese stall. The coffee cart moves to "
     "the north gate. Open 9:00-14:00."),
    ("The Lantern Room", "events@lanternroom.example.com", "What's on this month",
     "Quiz night every Thursday, live jazz on Fridays and the book club's spring reading list. Tables can be "
     "booked online."),
    ("Tidewater Labs", "newsletter@tidewater.example.org", "Tidewater monthly: assistants and privacy",
     "This month: how on-device assistants keep personal data local, a case study on calendar search, and our "
     "spring webinar schedule."),
    ("Elm Park Library", "library@elmpark.example.org", "New arrivals and events",
     "New arrivals include three travel guides to Portugal. Story time is on Wednesdays at 10:30 and the "
     "repair café returns on the last Saturday of the month."),
]


def first_name(name):
    return name.split()[0]


def slot_values(person):
    """One message's slot values, shared by its subject and body."""
    organization = PERSON[person][1] if person in PERSON else None
    weekday, weekday2 = RNG.sample(WEEKDAYS, 2)
    project = RNG.choice(PROJECTS)
    return {
        "project": project,
        "Project": project[0].upper() + project[1:],
        "weeks": RNG.randint(5, 9),
        "weeks_short": RNG.randint(3, 4),
        "weekday": weekday,
        "weekday2": weekday2,
        "time": RNG.choice(TIMES),
        "minutes": RNG.randint(10, 55),
        "seconds": "%02d" % RNG.randint(0, 59),
        "count": RNG.randint(2, 6),
        "role": RNG.choice(["backend engineer", "product designer", "support lead", "data analyst"]),
        "topic": RNG.choice(["accessibility", "writing good error messages", "SQLite internals",
                             "time zones", "Unicode text"]),
        "place": RNG.choice(PLACES),
        "amount": RNG.choice([180, 240, 420, 760, 1250, 2400, 3150]),
        "invoice": str(RNG.randint(2030, 2049)),
        "date": "%d %s" % (RNG.randint(1, 28), RNG.choice(["April", "May"])),
        "order": str(RNG.randint(100000, 999999)),
        "other": RNG.choice(FRIENDS),
        "first": first_name(person),
        "me": "Alex",
        "organization": organization or "",
    }


def fill(template, person):
    """The template's subject and body, filled with the same values."""
    values = slot_values(person)
    return template[0].format(**values), template[1].format(**values)


def mail():
    messages = []
    start = datetime(2026, 1, 12, 7, 0, tzinfo=timezone.utc)
    span = (NOW - timedelta(minutes=10) - start).total_seconds()

    def moment(recent_bias):
        # Skewed towards the present so the inbox looks lived in.
        fraction = RNG.random() ** recent_bias
        moment = start + timedelta(seconds=span * (1 - fraction))
        # Office-ish hours.
        moment = moment.replace(hour=RNG.choice([7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]),
                                minute=RNG.randint(0, 59), second=RNG.randint(0, 59))
        return min(moment, NOW - timedelta(minutes=RNG.randint(5, 120)))

    def add(account, mailbox, from_, to, subject, body, date, read):
        messages.append({"account": account, "mailbox": mailbox, "from": from_, "to": to, "subject": subject,
                         "body": body, "date": date, "read": read})

    def read_flag(date):
        age = (NOW - date).total_seconds() / 86400
        if age < 1:
            return RNG.random() < 0.3
        if age < 4:
            return RNG.random() < 0.7
        return RNG.random() < 0.97

    # Work account: inbox, archive, sent and a project folder.
    for mailbox, count, bias in (("INBOX", 95, 2.2), ("Archive", 60, 0.8)):
        for _ in range(count):
            person = RNG.choice(WORK_COLLEAGUES + CLIENTS)
            template = RNG.choice(CLIENT_TEMPLATES if person in CLIENTS else WORK_TEMPLATES)
            date = moment(bias)
            add("Work", mailbox, sender(person), [ME_WORK], *fill(template, person), date,
                read_flag(date) if mailbox == "INBOX" else True)
    for _ in range(18):
        person = RNG.choice(WORK_COLLEAGUES)
        date = moment(1.0)
        add("Work", "Projects", sender(person), [ME_WORK, PERSON["Grace Mbeki"][2]],
            *fill(RNG.choice(WORK_TEMPLATES), person), date, read_flag(date))
    sent_work = [
        # (subject, body, who it goes to)
        ("Re: {project} timeline", "Thanks {first}, let's keep the export step and take the extra week. "
                                   "I'll tell Grace.\n\nAlex", WORK_COLLEAGUES),
        ("Re: Can we move our 1:1?", "No problem, {time} works. See you then.\n\nAlex", WORK_COLLEAGUES),
        ("Re: Invoice {invoice}", "Hi {first},\n\nThanks, I've passed it to finance. No PO needed.\n\nBest,\nAlex",
         CLIENTS),
        ("Re: Slides for {weekday}", "Looks great. Maybe cut the architecture slide, we're short on time.\n\nA",
         WORK_COLLEAGUES),
        ("Agenda for {weekday}", "Hi all,\n\n1. demo of the {project}\n2. Q2 priorities\n3. AOB\n\nAlex",
         WORK_COLLEAGUES),
        ("Re: Launch date for the new site", "Hi {first},\n\n{weekday2} at {time} works for me. I'll send the "
                                             "pricing copy before then.\n\nAlex", CLIENTS),
    ]
    for _ in range(30):
        subject, body, audience = RNG.choice(sent_work)
        person = RNG.choice(audience)
        add("Work", "Sent", "Alex Rowan <%s>" % ME_WORK, [PERSON[person][2]], *fill((subject, body), person),
            moment(1.2), True)

    # Personal account: inbox, archive, sent and newsletters.
    senders = {
        "Sunday plans": ["Mum"],
        "Lisbon in May": ["Lucía Ferreira"],
        "Borrowing your drill": ["Eamon Gallagher"],
        "Re: climbing this week": ["Jonah Whitfield", "Sam Adeyemi", "Anya Kowalczyk"],
        "Book club: next month's pick": ["Sofia Marchetti"],
    }
    for mailbox, count, bias in (("INBOX", 55, 1.8), ("Archive", 35, 0.7)):
        for _ in range(count):
            template = RNG.choice(PERSONAL_TEMPLATES)
            person = RNG.choice(senders.get(template[0], FRIENDS + FAMILY))
            date = moment(bias)
            add("Personal", mailbox, sender(person), [ME_PERSONAL], *fill(template, person), date,
                read_flag(date) if mailbox == "INBOX" else True)
    sent_personal = [
        ("Re: Dinner on {weekday}?", "Yes please! 7:30 at {place} is perfect.\n\nA x", FRIENDS),
        ("Re: Sunday plans", "I'll bring a lemon tart. See you at 12!\n\nA x", ["Mum"]),
        ("Re: Borrowing your drill", "Of course, it's in the shed. Drill bits are in the blue box.\n\nAlex",
         ["Eamon Gallagher"]),
        ("Re: Lisbon in May", "Obrigado! Please do send the list, we land on the 16th.\n\nAlex", ["Lucía Ferreira"]),
        ("Re: Photos from the weekend", "These are lovely, thank you! Yes please to the full-size ones.\n\nAlex",
         FRIENDS + FAMILY),
    ]
    for _ in range(20):
        subject, body, audience = RNG.choice(sent_personal)
        person = RNG.choice(audience)
        add("Personal", "Sent", "Alex Rowan <%s>" % ME_PERSONAL, [PERSON[person][2]],
            *fill((subject, body), person), moment(1.0), True)
    for _ in range(22):
        name, address, subject, body = RNG.choice(NEWSLETTERS)
        date = moment(1.3)
        add("Personal", "Newsletters", "%s <%s>" % (name, address), [ME_PERSONAL], subject, body, date,
            read_flag(date) or RNG.random() < 0.3)

    # A local mailbox of no account ("On My Mac"), where receipts are filed.
    for _ in range(24):
        name, address, subject, body = RNG.choice(RECEIPTS)
        add(None, "Receipts", "%s <%s>" % (name, address), [ME_PERSONAL], *fill((subject, body), "Mum"),
            moment(0.9), True)

    # Mail ids are numbers; a newer message has a larger one.
    messages.sort(key=lambda m: m["date"])
    result = []
    for index, message in enumerate(messages):
        record = {"id": str(48200 + index)}
        if message["account"] is not None:
            record["account"] = message["account"]
        record.update({
            "mailbox": message["mailbox"],
            "from": message["from"],
            "to": message["to"],
            "subject": message["subject"],
            "body": message["body"],
            "date": iso(message["date"]),
            "read": message["read"],
        })
        result.append(record)
    # Mail lists a mailbox newest first.
    result.reverse()
    return result


# ---------------------------------------------------------------------------------------------------------------
# Messages

CONVERSATIONS = [
    # (id, name, participants, service, script of (sender or None for me, text or None for an attachment))
    ("iMessage;-;priya.natarajan@harbourline.example.com", "Priya Natarajan",
     ["priya.natarajan@harbourline.example.com"], "iMessage", [
        ("Priya Natarajan", "Slides for the design review are in the folder"),
        (None, "Thanks, reading them now"),
        ("Priya Natarajan", "Lunch after? Tallow & Rye?"),
        (None, "Yes, 12:30"),
        ("Priya Natarajan", "Great, I'll grab a table"),
    ]),
    ("iMessage;-;+442079460103", "Maren Holt", [uk_phone(103)], "iMessage", [
        ("Maren Holt", "Are we still on for Friday?"),
        (None, "Yes! Birthday dinner at Marigold, 7:30"),
        ("Maren Holt", "Perfect. Don't get me anything big"),
        (None, "Too late 😄"),
        ("Maren Holt", None),
        ("Maren Holt", "That's the dress I'm wearing, for reference"),
        (None, "Very nice. I'll book a table for four"),
        ("Maren Holt", "Sam's coming too, so five?"),
        (None, "Five it is"),
    ]),
    ("iMessage;+;chat418230957", "Climbing crew", [uk_phone(112), uk_phone(104), uk_phone(130)], "iMessage", [
        ("Jonah Whitfield", "New problems on the overhang from Thursday"),
        ("Anya Kowalczyk", "The blue one looks impossible"),
        (None, "Thursday 6:30 works for me"),
        ("Sam Adeyemi", "Count me in"),
        ("Jonah Whitfield", None),
        ("Jonah Whitfield", "That's the route map"),
        ("Anya Kowalczyk", "I'll bring chalk, someone's always out"),
        (None, "That someone is Jonah"),
        ("Jonah Whitfield", "Fair"),
    ]),
    ("iMessage;-;+442079460135", "Mum", [uk_phone(135)], "iMessage", [
        ("Mum", "Lunch on Sunday at 12?"),
        (None, "Yes, I'll bring dessert"),
        ("Mum", "Lovely. Elliot's bringing the new board game"),
        (None, "Then we'll be there till dinner"),
        ("Mum", "That's the plan!"),
        ("Mum", None),
        ("Mum", "The garden this morning 🌷"),
        (None, "Gorgeous. The tulips came up early this year"),
    ]),
    ("iMessage;+;chat771204388", "Harbourline team", [uk_phone(101), uk_phone(102), uk_phone(108), uk_phone(133)],
     "iMessage", [
        ("Hugo Larsen", "Leaving drinks on Friday at the Lantern Room, from 5:15. First round's on me"),
        ("Priya Natarajan", "We'll miss you Hugo 😢"),
        ("Dev Chaudhary", "Is the card going round?"),
        (None, "It's on my desk, sign it before Friday lunch"),
        ("Tomasz Wierzbicki", None),
        ("Tomasz Wierzbicki", "Found the photo from the 2023 offsite"),
        ("Hugo Larsen", "Please don't put that on the card"),
        ("Dev Chaudhary", "It's going on the card"),
        (None, "Definitely going on the card"),
    ]),
    ("SMS;-;+12025550121", "Marcus Bell", [us_phone(21)], "SMS", [
        ("Marcus Bell", "Landed in London! Coffee this week?"),
        (None, "Welcome back! Thursday morning at Brindle Coffee?"),
        ("Marcus Bell", "Works. 8am? I've got calls from 9"),
        (None, "See you there"),
    ]),
    ("iMessage;-;+442079460118", "Eamon Gallagher", [uk_phone(118)], "iMessage", [
        ("Eamon Gallagher", "Can I borrow your drill on Saturday?"),
        (None, "Sure, it's in the shed"),
        ("Eamon Gallagher", "Legend. Shelves are going up at last"),
        ("Eamon Gallagher", None),
        ("Eamon Gallagher", "Done! Level-ish"),
        (None, "Looks straight to me"),
    ]),
    ("iMessage;+;chat902114587", "Book club", [uk_phone(132), uk_phone(134), "mei.lin@example.net"], "iMessage", [
        ("Sofia Marchetti", "Reminder: book club on Tuesday at the Lantern Room"),
        ("Zara Haddad", "I'm only halfway through The Salt Archive"),
        ("Mei Lin", "Same, the archive chapters are slow"),
        (None, "Keep going, the ending is worth it"),
        ("Sofia Marchetti", "No spoilers!"),
        ("Sofia Marchetti", "Next month: Northern Lights Over Quillon Street"),
        ("Zara Haddad", "Ooh, I've heard good things"),
    ]),
    ("iMessage;-;+442079460106", "Ravi Okonkwo", [uk_phone(106)], "iMessage", [
        ("Ravi Okonkwo", "Deploy is green 🎉"),
        (None, "Nice work. Any alerts overnight?"),
        ("Ravi Okonkwo", "One disk alert on the search index box, cleaned up"),
        (None, "Thanks for handling it"),
    ]),
    ("SMS;-;+442079460116", "Callum Reid", [uk_phone(116)], "SMS", [
        ("Callum Reid", "Hi, it's Callum from Reid & Sons. I can come on Tuesday at 10 to look at the boiler."),
        (None, "Tuesday at 10 is fine, thank you"),
        ("Callum Reid", "Great, see you then"),
    ]),
    ("iMessage;-;+442079460109", "Lucía Ferreira", [uk_phone(109)], "iMessage", [
        ("Lucía Ferreira", "When do you land in Lisbon?"),
        (None, "16 May, late morning"),
        ("Lucía Ferreira", "I'll pick you up! Then custard tarts"),
        (None, "Deal 😄"),
        ("Lucía Ferreira", None),
        ("Lucía Ferreira", "The tile museum is open late on Thursdays"),
    ]),
    ("iMessage;+;chat550017733", "Family", [uk_phone(135), uk_phone(136)], "iMessage", [
        ("Elliot Rowan", "Who's driving on Sunday?"),
        ("Mum", "Nobody, you're all walking, it's two streets"),
        (None, "Ha. I'll walk"),
        ("Elliot Rowan", "Bringing the board game, prepare to lose"),
        ("Mum", "No board games at the table please"),
    ]),
    ("SMS;-;+442079460199", "Parcel updates", [uk_phone(199)], "SMS", [
        ("Parcel updates", "Your parcel from Copperleaf Books will arrive today between 10:00 and 12:00."),
        ("Parcel updates", "Your parcel has been delivered to your safe place."),
    ]),
    # Every message of this group was deleted; the conversation is still listed.
    ("iMessage;+;chat300991245", "Allotment committee", [uk_phone(125), uk_phone(114)], "iMessage", []),
]


def messages():
    result = []
    message_number = 1
    for index, (chat_id, name, participants, service, script) in enumerate(CONVERSATIONS):
        # The conversations listed first were active most recently; exchanges happen in waking hours.
        day = (NOW - timedelta(days=round(index * 1.4))).date()
        moment = datetime(day.year, day.month, day.day, RNG.randint(7, 20), RNG.randint(0, 59),
                          tzinfo=timezone.utc)
        if moment + timedelta(minutes=15 * len(script)) > NOW:
            moment = NOW - timedelta(minutes=15 * len(script) + 20)
        records = []
        for who, text in script:
            moment += timedelta(minutes=RNG.randint(1, 14), seconds=RNG.randint(0, 59))
            record = {"id": "msg-%04d" % message_number, "sender": who if who is not None else ME_PERSONAL,
                      "fromMe": who is None}
            if who is not None:
                # The handle the person writes from in this conversation: their e-mail or their phone.
                person = PERSON.get(who)
                if person is None:
                    record["sender"] = participants[0]
                else:
                    record["sender"] = person[2] if person[2] in participants else person[3]
            if text is not None:
                record["text"] = text
            record["sentAt"] = iso(min(moment, NOW - timedelta(minutes=3)))
            records.append(record)
            message_number += 1
        conversation = {"id": chat_id, "name": name, "participants": participants}
        if service is not None:
            conversation["service"] = service
        # Files keep messages in any order: store these newest first.
        conversation["messages"] = list(reversed(records))
        result.append(conversation)
    return result


# ---------------------------------------------------------------------------------------------------------------
# Maps


def places():
    def place(name, category, address, lat, lon, phone, url, near, keywords):
        record = {"name": name}
        if category:
            record["category"] = category
        if address:
            record["address"] = address
        record["latitude"] = lat
        record["longitude"] = lon
        if phone:
            record["phone"] = phone
        if url:
            record["url"] = url
        record["near"] = near
        record["keywords"] = keywords
        return record

    return [
        place("Home", "Residence", "14 Alder Row, London", 51.5189, -0.0793, None, None,
              ["elm park", "alder row"], ["home"]),
        place("Harbour House", "Office", "1 Quillon Street, London", 51.5121, -0.0912, uk_phone(200),
              "https://harbourline.example.com", ["harbour square", "quillon street"], ["office", "work"]),
        place("Harbour Square", "Landmark", "Harbour Square, London", 51.5116, -0.0904, None, None,
              ["harbour house", "quillon street"], ["square", "fountain"]),
        place("Tallow & Rye Bakery", "Bakery", "4 Quillon Street, London", 51.5124, -0.0917, uk_phone(410),
              "https://tallowandrye.example.com", ["harbour square", "harbour house", "quillon street"],
              ["bakery", "bread", "coffee", "lunch", "pastries"]),
        place("Brindle Coffee", "Cafe", "27 Wharf Lane, London", 51.5109, -0.0921, uk_phone(411),
              "https://brindle.example.com", ["harbour square", "harbour house"], ["coffee", "espresso", "cafe"]),
        place("The Lantern Room", "Bar", "9 Lamplighter Yard, London", 51.5131, -0.0889, uk_phone(412),
              "https://lanternroom.example.com", ["harbour square", "harbour house"], ["bar", "drinks", "quiz",
                                                                                    "jazz"]),
        place("Marigold Thai Kitchen", "Restaurant", "61 Alder Row, London", 51.5196, -0.0801, uk_phone(122),
              "https://marigold.example.com", ["elm park", "home", "alder row"], ["thai", "restaurant", "dinner",
                                                                               "curry"]),
        place("Quillon Street Market", "Market", "Quillon Street, London", 51.5128, -0.0925, None,
              "https://quillonmarket.example.org", ["harbour square", "harbour house", "quillon street"],
              ["market", "farmers market", "vegetables", "cheese"]),
        place("Elm Park Station", "Train Station", "Station Approach, London", 51.5171, -0.0768, None, None,
              ["elm park", "home"], ["train", "station", "rail"]),
        place("Elm Park Library", "Library", "3 Reading Row, London", 51.5178, -0.0779, uk_phone(413),
              "https://elmparklibrary.example.org", ["elm park", "home"], ["library", "books", "study"]),
        place("Copperleaf Books", "Bookstore", "18 Wharf Lane, London", 51.5113, -0.0929, uk_phone(110),
              "https://copperleaf.example.com", ["harbour square", "harbour house"], ["books", "bookshop"]),
        place("Gritstone Climbing Wall", "Climbing Gym", "Unit 5, Tannery Works, London", 51.5232, -0.0731,
              uk_phone(112), "https://gritstone.example.com", ["elm park"], ["climbing", "bouldering", "gym"]),
        place("Saltmarsh Leisure Centre", "Sports Centre", "Saltmarsh Park, London", 51.5207, -0.0842,
              uk_phone(129), "https://saltmarsh.example.org", ["elm park", "home"], ["swimming", "pool", "yoga",
                                                                                   "gym"]),
        place("Fernhill Pharmacy", "Pharmacy", "40 Alder Row, London", 51.5193, -0.0797, uk_phone(414), None,
              ["elm park", "home", "alder row"], ["pharmacy", "chemist"]),
        place("Alder Row Dental", "Dentist", "52 Alder Row, London", 51.5195, -0.0799, uk_phone(124),
              "https://alderrowdental.example.com", ["elm park", "home", "alder row"], ["dentist"]),
        # Around the place the maps tool's own examples name ("coffee" or "pharmacy" near "Borough Market,
        # London"); the shops, addresses and numbers are invented.
        place("Borough Market", "Market", "Borough Market, London", 51.5055, -0.0910, None, None,
              ["borough market, london"], ["market", "food", "street food"]),
        place("Ferrule Coffee Roasters", "Cafe", "6 Cinder Yard, London", 51.5058, -0.0903, uk_phone(415),
              "https://ferrulecoffee.example.com", ["borough market", "borough market, london"],
              ["coffee", "espresso", "cafe", "roastery"]),
        place("Kettle & Crumb", "Cafe", "31 Tinder Street, London", 51.5049, -0.0921, uk_phone(416),
              "https://kettleandcrumb.example.com", ["borough market", "borough market, london"],
              ["coffee", "tea", "cake", "cafe"]),
        place("Wickham Pharmacy", "Pharmacy", "12 Cinder Yard, London", 51.5061, -0.0899, uk_phone(417), None,
              ["borough market", "borough market, london"], ["pharmacy", "chemist"]),
    ]


def routes():
    def route(from_, to, mode, distance, seconds, steps):
        return {"from": from_, "to": to, "mode": mode, "distanceMeters": distance, "expectedTravelSeconds": seconds,
                "steps": [{"instruction": text, "distanceMeters": metres} for text, metres in steps]}

    return [
        route("Home", "Harbour House", "walking", 1950, 1500, [
            ("Head south on Alder Row", 420), ("Turn right onto Tannery Lane", 610),
            ("Continue through Harbour Square", 780), ("Arrive at Harbour House, on the left", 140)]),
        route("Home", "Harbour House", "driving", 2600, 660, [
            ("Head north on Alder Row", 300), ("Turn left onto Saltmarsh Road", 1200),
            ("Turn left onto Quillon Street", 1000), ("Arrive at Harbour House, on the right", 100)]),
        route("Harbour House", "Home", "walking", 1950, 1500, [
            ("Head north through Harbour Square", 140), ("Continue onto Tannery Lane", 780),
            ("Turn left onto Alder Row", 610), ("Arrive at 14 Alder Row", 420)]),
        route("Harbour House", "Tallow & Rye Bakery", "walking", 90, 75, [
            ("Head west on Quillon Street", 90)]),
        route("Harbour House", "Elm Park Station", "walking", 1700, 1320, [
            ("Head north on Quillon Street", 500), ("Turn right onto Saltmarsh Road", 900),
            ("Turn left onto Station Approach", 300)]),
        route("Home", "Gritstone Climbing Wall", "driving", 1400, 420, [
            ("Head north on Alder Row", 300), ("Turn right onto Tannery Lane", 800),
            ("Turn left into Tannery Works", 300)]),
        route("Home", "Gritstone Climbing Wall", "walking", 1100, 840, [
            ("Head north on Alder Row", 300), ("Take the footpath through Saltmarsh Park", 800)]),
        route("Home", "Quillon Street Market", "walking", 2050, 1560, [
            ("Head south on Alder Row", 420), ("Turn right onto Tannery Lane", 610),
            ("Continue onto Quillon Street", 1020)]),
        route("Elm Park Station", "Home", "walking", 450, 330, [
            ("Head west on Station Approach", 200), ("Turn left onto Alder Row", 250)]),
        # From the place the maps tool's own examples name, so that a place its search finds has routes too.
        route("Borough Market", "Ferrule Coffee Roasters", "walking", 80, 70, [
            ("Head east into Cinder Yard", 80)]),
        route("Borough Market", "Harbour House", "walking", 950, 720, [
            ("Head north on Tinder Street", 380), ("Cross the river on Wharf Bridge", 330),
            ("Turn left onto Quillon Street", 240)]),
        route("Harbour House", "Borough Market", "walking", 950, 720, [
            ("Head south on Quillon Street", 240), ("Cross the river on Wharf Bridge", 330),
            ("Continue onto Tinder Street", 380)]),
        route("Borough Market", "Harbour House", "driving", 1800, 540, [
            ("Head west on Tinder Street", 400), ("Turn right over Southgate Bridge", 900),
            ("Turn right onto Quillon Street", 500)]),
    ]


# ---------------------------------------------------------------------------------------------------------------
# Weather

WEATHER_PLACES = [
    # (place, aliases, base high, base low, current summary, current temperature, humidity, wind, pattern)
    # "Clapham, London" is the weather tools' own example of a place name.
    ("London", ["london, uk", "home", "harbour square", "elm park", "clapham", "clapham, london"], 12, 5,
     "Light rain", 9.4, 82, 18.7,
     ["Light rain", "Cloudy", "Partly cloudy", "Sunny intervals", "Showers", "Cloudy", "Drizzle", "Sunny",
      "Partly cloudy", "Showers"]),
    ("Manchester", ["manchester, uk"], 10, 3, "Overcast", 7.1, 88, 22.3,
     ["Overcast", "Rain", "Heavy rain", "Showers", "Cloudy", "Sunny intervals", "Rain", "Cloudy", "Drizzle",
      "Partly cloudy"]),
    ("Edinburgh", ["edinburgh, uk"], 9, 2, "Windy", 6.2, 76, 34.9,
     ["Windy", "Showers", "Sunny intervals", "Sleet", "Cloudy", "Partly cloudy", "Showers", "Sunny", "Windy",
      "Cloudy"]),
    ("Lisbon", ["lisboa", "lisbon, portugal"], 19, 11, "Sunny", 16.8, 61, 12.4,
     ["Sunny", "Sunny", "Partly cloudy", "Sunny", "Showers", "Partly cloudy", "Sunny", "Sunny", "Cloudy",
      "Sunny"]),
    ("New York", ["nyc", "new york city", "new york, ny"], 9, 0, "Clear", 3.2, 54, 15.1,
     ["Clear", "Partly cloudy", "Snow showers", "Cloudy", "Sunny", "Rain", "Partly cloudy", "Sunny", "Windy",
      "Clear"]),
    ("Tokyo", ["tokyo, japan"], 14, 6, "Partly cloudy", 12.6, 58, 9.8,
     ["Partly cloudy", "Sunny", "Sunny", "Rain", "Cloudy", "Sunny", "Partly cloudy", "Showers", "Sunny",
      "Sunny"]),
]

RAIN_CHANCE = {"Light rain": 70, "Rain": 85, "Heavy rain": 95, "Showers": 60, "Drizzle": 55, "Cloudy": 20,
               "Overcast": 30, "Partly cloudy": 10, "Sunny intervals": 10, "Sunny": 5, "Clear": 0, "Windy": 25,
               "Sleet": 75, "Snow showers": 65}


def weather():
    result = []
    for place, aliases, high, low, summary, temperature, humidity, wind, pattern in WEATHER_PLACES:
        days = []
        for offset, day_summary in enumerate(pattern):
            date = NOW.date() + timedelta(days=offset)
            days.append({
                "date": date.isoformat(),
                "summary": day_summary,
                "highCelsius": round(high + RNG.uniform(-2.5, 2.5), 1),
                "lowCelsius": round(low + RNG.uniform(-2.0, 2.0), 1),
                "precipitationChancePercent": RAIN_CHANCE[day_summary],
            })
        result.append({
            "place": place,
            "aliases": aliases,
            "conditions": {
                "asOf": iso(NOW - timedelta(minutes=15)),
                "summary": summary,
                "temperatureCelsius": temperature,
                "feelsLikeCelsius": round(temperature - wind / 10, 1),
                "humidityPercent": humidity,
                "windSpeedKph": wind,
            },
            "days": days,
        })
    return result


# ---------------------------------------------------------------------------------------------------------------
# Location and shortcuts


def location():
    return {"latitude": 51.5118, "longitude": -0.0907, "accuracyMeters": 35, "place": "Harbour Square, London",
            "timestamp": iso(NOW - timedelta(minutes=1, seconds=19))}


def shortcuts():
    return [
        {"name": "Morning Briefing",
         "output": "Good morning, Alex.\nLondon: light rain, 9 °C, high of 12 °C.\nNext event: Design review: "
                   "onboarding flow at 10:00.\n3 reminders due today.",
         "echoesInput": False},
        {"name": "Log Water", "output": "Logged 250 ml of water. Today: 1,250 ml of 2,000 ml.", "echoesInput": False},
        {"name": "Add to Shopping List", "output": "Added to the Shopping List.", "echoesInput": True},
        {"name": "Start Focus Session", "output": "Focus session started: 50 minutes, notifications silenced.",
         "echoesInput": False},
        {"name": "Home Mode", "echoesInput": False},
        {"name": "Send ETA to Maren", "output": "Message sent to Maren: arriving in about 25 minutes.",
         "echoesInput": False},
        {"name": "Make Note from Text", "echoesInput": True},
        {"name": "Word Count", "output": "Counted the words of the input.", "echoesInput": True},
        {"name": "Play Focus Playlist", "output": "Playing \"Deep Work\" (42 songs).", "echoesInput": False},
        {"name": "Log Climbing Session", "output": "Session logged at Gritstone Climbing Wall.",
         "echoesInput": True},
    ]


# ---------------------------------------------------------------------------------------------------------------
# Permissions: what a fake run's first pass meets, app by app (apps left out are granted; Messages always takes
# the real hand-over of chat.db).


def permissions():
    return {
        "calendar": {"status": "notDetermined", "request": "granted"},
        "reminders": {"status": "granted", "request": "granted"},
        "contacts": {"status": "notDetermined", "request": "denied"},
        "mail": {"status": "notDetermined", "request": "granted"},
        "notes": {"status": "unknown", "request": "granted"},
        "location": {"status": "notDetermined", "request": "granted"},
        "shortcuts": {"status": "denied", "request": "denied"},
    }


def main():
    default = Path(__file__).resolve().parent.parent.parent / "fixtures" / "demo"
    parser = argparse.ArgumentParser(
        prog="bash scripts/make-demo-fixtures",
        description="Writes the demo fixture folder that fake runs serve: invented, deterministic data.")
    parser.add_argument("folder", nargs="?", metavar="OUTPUT_FOLDER", type=Path, default=default,
                        help="where to write the files (default: fixtures/demo of the repository)")
    arguments = parser.parse_args()
    folder = arguments.folder
    # Each file draws on the one generator in this order, so the order is part of the output.
    written = [
        write(folder, "calendar", "events.json", calendar()),
        write(folder, "reminders", "reminders.json", reminders()),
        write(folder, "contacts", "contacts.json", contacts()),
        write(folder, "notes", "notes.json", notes()),
        write(folder, "mail", "messages.json", mail()),
        write(folder, "messages", "conversations.json", messages()),
        write(folder, "maps", "places.json", places()),
        write(folder, "maps", "routes.json", routes()),
        write(folder, "weather", "weather.json", weather()),
        write(folder, "location", "location.json", location()),
        write(folder, "shortcuts", "shortcuts.json", shortcuts()),
        write(folder, ".", "permissions.json", permissions()),
    ]
    for path in written:
        print(path)


if __name__ == "__main__":
    main()
