// The weather tools' JSON layer over a recording adapter: days asked for, clamps, surplus days, the time zone
// read once per call, texts echoed and errors passed unchanged.

#include "QuorvelApp/Weather/WeatherService.h"
#include "QuorvelCore/Weather/WeatherAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace quorvel {
namespace {

using nlohmann::json;

class RecordingWeatherAdapter final : public WeatherAdapter {
public:
    std::vector<std::pair<std::string, std::int64_t>> asked;
    WeatherReport answer;
    std::optional<WeatherAccessError> failure;

    WeatherReport report(const std::string& place, std::int64_t days) override {
        asked.emplace_back(place, days);
        if (failure) {
            throw *failure;
        }
        return answer;
    }
};

std::vector<WeatherDay> daysNamed(int count) {
    std::vector<WeatherDay> days;
    for (int i = 0; i < count; ++i) {
        days.push_back(WeatherDay{"2026-03-" + std::to_string(10 + i), "Clear", 12.5, 3.25, 10});
    }
    return days;
}

/// Gives Europe/Paris on the first call and Asia/Tokyo on every later one, counting calls.
struct ChangingZone {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    TimeZone operator()() const {
        return *TimeZone::named(calls->fetch_add(1) == 0 ? "Europe/Paris" : "Asia/Tokyo");
    }
};

class WeatherServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingWeatherAdapter> adapter = std::make_shared<RecordingWeatherAdapter>();
    ChangingZone zone;
    WeatherService service{adapter, zone};

    void SetUp() override {
        adapter->answer.place = "Clapham, London, United Kingdom";
        adapter->answer.conditions =
            WeatherConditions{instantFromUnixSeconds(1773478800), "Mostly Cloudy", 12.34, 10.5, 81, 14.4};
    }
};

TEST_F(WeatherServiceTest, CurrentAsksForNoDaysAndEchoesThePlace) {
    adapter->answer.days = daysNamed(3);
    const json answer = json::parse(service.currentJSON("  clapham, LONDON "));

    EXPECT_EQ(adapter->asked, (std::vector<std::pair<std::string, std::int64_t>>{{"  clapham, LONDON ", 0}}));
    EXPECT_EQ(answer["requestedPlace"], "  clapham, LONDON ");
    EXPECT_EQ(answer["place"], "Clapham, London, United Kingdom");
    EXPECT_EQ(answer["conditions"]["temperatureCelsius"], 12.34);
    std::vector<std::string> keys;
    for (const auto& entry : answer.items()) {
        keys.push_back(entry.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"conditions", "place", "requestedPlace", "timezone"}));
}

TEST_F(WeatherServiceTest, TheZoneIsReadOnceAndServesBothTheIdentifierAndTheInstants) {
    const std::string text = service.currentJSON("Clapham");
    EXPECT_EQ(*zone.calls, 1);
    const json answer = json::parse(text);
    EXPECT_EQ(answer["timezone"], "Europe/Paris");
    EXPECT_EQ(answer["conditions"]["asOf"], "2026-03-14T10:00:00+01:00");
    EXPECT_NE(text.find("Europe/Paris"), std::string::npos);

    const json forecast = json::parse(service.forecastJSON("Clapham", 2));
    EXPECT_EQ(*zone.calls, 2);
    EXPECT_EQ(forecast["timezone"], "Asia/Tokyo");
}

struct DaysCase {
    std::optional<std::int64_t> asked;
    std::int64_t requested;
};

void PrintTo(const DaysCase& c, std::ostream* out) {
    *out << (c.asked ? std::to_string(*c.asked) : std::string("absent"));
}

class WeatherServiceDays : public ::testing::TestWithParam<DaysCase> {};

TEST_P(WeatherServiceDays, AreFiveWhenAbsentElseClampedToOneThroughTen) {
    auto adapter = std::make_shared<RecordingWeatherAdapter>();
    adapter->answer.days = daysNamed(12);
    const json answer = json::parse(WeatherService(adapter).forecastJSON("Oslo", GetParam().asked));
    ASSERT_EQ(adapter->asked.size(), 1u);
    EXPECT_EQ(adapter->asked[0].second, GetParam().requested);
    EXPECT_EQ(answer["requestedDays"], GetParam().requested);
    // The adapter returned more than asked: the surplus is dropped.
    EXPECT_EQ(answer["count"], GetParam().requested);
    EXPECT_EQ(answer["days"].size(), static_cast<std::size_t>(GetParam().requested));
}

INSTANTIATE_TEST_SUITE_P(Days, WeatherServiceDays,
                         ::testing::Values(DaysCase{std::nullopt, 5}, DaysCase{0, 1}, DaysCase{-4, 1},
                                           DaysCase{1, 1}, DaysCase{3, 3}, DaysCase{10, 10}, DaysCase{11, 10},
                                           DaysCase{INT64_MIN, 1}, DaysCase{INT64_MAX, 10}));

TEST_F(WeatherServiceTest, FewerDaysThanAskedGiveACountBelowTheRequest) {
    adapter->answer.days = daysNamed(3);
    const json answer = json::parse(service.forecastJSON("Oslo", 7));
    EXPECT_EQ(answer["requestedDays"], 7);
    EXPECT_EQ(answer["count"], 3);
    EXPECT_EQ(answer["days"][0]["date"], "2026-03-10");
    EXPECT_EQ(answer["days"][2]["date"], "2026-03-12");
}

TEST_F(WeatherServiceTest, AdapterErrorsPassUnchanged) {
    adapter->failure = WeatherAccessError::noSuchPlace("Atlantis");
    try {
        service.forecastJSON("Atlantis", std::nullopt);
        FAIL() << "no error";
    } catch (const WeatherAccessError& error) {
        EXPECT_EQ(error, WeatherAccessError::noSuchPlace("Atlantis"));
    }
    EXPECT_THROW(service.currentJSON("Atlantis"), WeatherAccessError);
}

} // namespace
} // namespace quorvel
