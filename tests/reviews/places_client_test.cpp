/*
 * Checks the client that asks Google's Places API for businesses and tests whether a key works. A
 * fake service takes the place of Google: a test queues its replies, makes the call, then looks at
 * the requests the fake received and the waits the client asked for. The wait is passed in as a
 * function, so retries are checked without any real delay. Failures reach the caller as a
 * SearchError from a search, or as a pair of success flag and message from a key check.
 */
#include "reviews/places_client.hpp"

#include <gtest/gtest.h>

#include "reviews/reviews_fixture.hpp"
#include "reviews/reviews_tables.hpp"
#include "workspace/environment.hpp"

namespace vt::reviews {
namespace {

using test::FakePlaces;
using test::FakeReply;

class PlacesClient : public ReviewsTest {
 protected:
  // Notes the seconds instead of sleeping. The function holds a pointer to the fixture, so it must
  // not be used after the test ends.
  places::Wait recorder() {
    return [this](std::chrono::seconds s) { waited_.push_back(static_cast<int>(s.count())); };
  }
  Json search(const std::string& key = FakePlaces::kGoodKey) {
    return places::search(key, "plumbers in Chicago, Illinois", 41.8781, -87.6298, recorder());
  }
  // Turns the exception into its message so that tests can compare text. Only SearchError is
  // caught; another type of exception escapes and fails the test. "(no failure)" marks a search
  // that went through.
  std::string search_failure(const std::string& key = FakePlaces::kGoodKey) {
    try {
      search(key);
    } catch (const places::SearchError& e) {
      return e.what();
    }
    return "(no failure)";
  }
  // GoogleTest builds a new fixture for each test, so this starts empty; a test that searches
  // twice has to clear it in between.
  std::vector<int> waited_;
};

TEST_F(PlacesClient, ASearchSendsTheKeyInItsHeaderWithTheFieldMaskAndTheCircle) {
  const Json found = Json::array({place("p1", "Ace Plumbing", 4.6, "", Json::array())});
  google_.script({FakePlaces::places(found)});
  EXPECT_EQ(search(), found);
  const auto sent = google_.searches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1/places:searchText");
  EXPECT_EQ(sent[0].header("X-Goog-Api-Key"), FakePlaces::kGoodKey);
  EXPECT_EQ(sent[0].header("X-Goog-FieldMask"), kFields);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // Both sides are parsed, so the order of the fields and the spacing do not matter.
  EXPECT_EQ(Json::parse(sent[0].body),
            Json::parse(R"({"textQuery": "plumbers in Chicago, Illinois", "maxResultCount": 20,
              "languageCode": "en", "regionCode": "US", "locationBias": {"circle": {"center":
              {"latitude": 41.8781, "longitude": -87.6298}, "radius": 50000}}})"));
  // The key belongs in the header alone; a request target is easily written to logs along the way.
  EXPECT_EQ(sent[0].target.find(FakePlaces::kGoodKey), std::string::npos);
  EXPECT_TRUE(waited_.empty());
}

TEST_F(PlacesClient, AnAnswerWithoutPlacesIsAnEmptyList) {
  google_.script({FakeReply::json("{}")});
  EXPECT_EQ(search(), Json::array());
  // An entirely empty body also means no places, although it is not valid JSON. Other text that is
  // not JSON is a failure, as the test with the HTML replies shows.
  google_.script({FakeReply::json("")});
  EXPECT_EQ(search(), Json::array());
}

TEST_F(PlacesClient, PassingFailuresAreTriedAgainAfterGrowingWaits) {
  const Json found = Json::array({place("p1", "Ace", 4.0, "", Json::array())});
  google_.script({FakePlaces::error(500, "backend"), FakePlaces::error(503, "busy"), FakePlaces::places(found)});
  EXPECT_EQ(search(), found);
  // The wait grows by 2 seconds with each failed try: 2 after the first, 4 after the second. The
  // third try succeeds and adds none.
  EXPECT_EQ(waited_, (std::vector<int>{2, 4}));
  EXPECT_EQ(google_.searches().size(), 3u);
}

TEST_F(PlacesClient, ThreeFailedTriesWaitAfterEachAndGiveTheLastExplanation) {
  google_.script({FakePlaces::error(502, "x"), FakePlaces::error(504, "y"), FakePlaces::error(429, "quota")});
  EXPECT_EQ(search_failure(), "Google is limiting this key right now. Wait a minute and try again.");
  // The third failure is followed by a wait of 6 seconds as well, although no fourth request is
  // made.
  EXPECT_EQ(waited_, (std::vector<int>{2, 4, 6}));
}

TEST_F(PlacesClient, AStatusThatWillNotPassStopsAtOnce) {
  // The second reply would make a retry succeed, so search_failure would return "(no failure)" if
  // the client tried again after a 400.
  google_.script({FakePlaces::error(400, "Invalid locationBias"), FakePlaces::places(Json::array())});
  EXPECT_EQ(search_failure(), "Google answered 400: Invalid locationBias.");
  EXPECT_TRUE(waited_.empty());
  EXPECT_EQ(google_.searches().size(), 1u);
}

TEST_F(PlacesClient, NoServiceAtAllIsCouldNotReachGoogle) {
  server::Environment e = server::env();
  // Points the client at a local port where no service is expected to answer, so the connection
  // itself fails.
  e.places = "http://127.0.0.1:9";
  server::initialise(e);
  const std::string failure = search_failure();
  EXPECT_EQ(failure.rfind("Couldn't reach Google: ", 0), 0u) << failure;
  // The reason after the prefix comes from the network layer and varies, so only its length is
  // checked: at most 120 bytes.
  EXPECT_LE(failure.size(), std::string("Couldn't reach Google: ").size() + 120);
  EXPECT_EQ(waited_, (std::vector<int>{2, 4, 6}));
  // A success that is no JSON is a failure too.
  e.places = google_.base_url();
  server::initialise(e);
  waited_.clear();
  google_.script({FakeReply::typed(200, "<html>", "text/html"), FakeReply::typed(200, "<html>", "text/html"),
                  FakePlaces::places(Json::array())});
  EXPECT_EQ(search(), Json::array());
  EXPECT_EQ(waited_, (std::vector<int>{2, 4}));
}

// The status and the message decide together. "billing" leads to the advice on billing with a 403
// but not with a 400, while a 429 gets the same text whatever its message says. Messages without
// an explanation of their own are repeated after the status, cut to 160 characters and closed with
// a point.
TEST_F(PlacesClient, GooglesErrorsAreExplainedInPlainEnglish) {
  struct Case {
    long status;
    std::string message;
    std::string explanation;
  } cases[] = {
      {400, "API key not valid. Please pass a valid API key.",
       "Google says this key isn't valid. Copy it again from Google Cloud, Credentials."},
      {403, "Reason: API_KEY_INVALID", "Google says this key isn't valid. Copy it again from Google Cloud, Credentials."},
      {403, "Places API (New) has not been used in project 12 before or it is disabled.",
       "Places API (New) isn't switched on for this key's project. Turn it on in Google Cloud, then try again."},
      {403, "This API method requires billing to be enabled.",
       "Google needs a billing account on this project before it answers. Add one in Google Cloud, Billing."},
      {403, "Requests from referer <empty> are blocked.",
       "This key is restricted to other apps or websites. Allow Places API (New) and no website restriction."},
      {403, "The caller does not have permission", "Google answered 403: The caller does not have permission."},
      {429, "anything", "Google is limiting this key right now. Wait a minute and try again."},
      {400, "billing is off", "Google answered 400: billing is off."},
      {500, "", "Google answered 500."},
      {404, std::string(200, 'm'), "Google answered 404: " + std::string(160, 'm') + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // An empty message stands for an answer with no error object at all, which must give the
    // status alone, without a colon.
    const Json answer = c.message.empty() ? Json::object() : Json{{"error", {{"message", c.message}}}};
    EXPECT_EQ(places::explain_error(c.status, answer), c.explanation);
  }
}

TEST_F(PlacesClient, TheKeyCheckAsksForIdsOnlyAndRefusesWhatIsNoKeyWithoutARequest) {
  EXPECT_EQ(places::check_key(FakePlaces::kGoodKey), std::make_pair(true, std::string()));
  auto sent = google_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("X-Goog-FieldMask"), "places.id");
  // The check asks for a single result and only its id, which keeps the answer small.
  EXPECT_EQ(Json::parse(sent[0].body), Json({{"textQuery", "plumbers in Austin, Texas"}, {"pageSize", 1}}));

  const std::string not_a_key = "That doesn't look like a Google key. Google API keys begin with AIza.";
  // A line break inside a key would end its header and begin another one, so such a key must be
  // refused before it is sent.
  for (const std::string& key : {std::string(""), std::string(19, 'k'), std::string("AIzaSyABCDEFGHIJ\r\nX-Evil: 1")}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(places::check_key(key), std::make_pair(false, not_a_key));
  }
  // Still the one request from the first check: none of the three refused keys was sent.
  EXPECT_EQ(google_.requests().size(), 1u);

  // 20 characters are enough to be sent, even without the usual beginning, whereas 19 were refused
  // above. The verdict now comes from the service.
  EXPECT_EQ(places::check_key(std::string(20, 'k')).second,
            "Google says this key isn't valid. Copy it again from Google Cloud, Credentials.");
}

TEST_F(PlacesClient, AKeyThatGoogleRepeatsNeverReachesTheMessage) {
  // The service's own message contains the key here, and messages are shown to the user, so each
  // place where it appears must become "***". Both ways out are checked, the key check and the
  // search.
  google_.answer_key_checks(FakePlaces::error(403, std::string("Key ") + FakePlaces::kGoodKey + " is blocked"));
  const auto [ok, message] = places::check_key(FakePlaces::kGoodKey);
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Google answered 403: Key *** is blocked.");
  google_.script({FakePlaces::error(400, std::string("bad ") + FakePlaces::kGoodKey)});
  EXPECT_EQ(search_failure(), "Google answered 400: bad ***.");
}

}  // namespace
}  // namespace vt::reviews
