/*
 * Runs the job to its end on the fixture's runtime and compares the captured standard error and
 * the published events with exact texts, first without an index and then with one. The summary
 * line is also checked on its own, with hand-set counts.
 */
#include "daemon/run/entity_generation_job.h"

#include <gtest/gtest.h>

#include "daemon/run/run_test_support.h"

namespace tavrin::daemon {
namespace {

using test_support::DaemonTaskTest;
using EntityGenerationJobTest = DaemonTaskTest;

TEST_F(EntityGenerationJobTest, WithoutAnIndexOnlyAnnouncesTheRun) {
  // Subscribed before the run, so the started event is among those drained afterwards.
  auto rx = daemon::subscribe_daemon_events(*state_);
  ::testing::internal::CaptureStderr();
  utils::block_on(rt_, run_entity_generation_job(*state_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Generating entities...\n");
  EXPECT_EQ(drain(rx), (std::vector<std::string>{"entity-generation-started {}"}));
}

TEST_F(EntityGenerationJobTest, WithAnIndexReportsTheCountsAndLetsGoOfTheSlot) {
  install_index();
  auto rx = daemon::subscribe_daemon_events(*state_);
  ::testing::internal::CaptureStderr();
  utils::block_on(rt_, run_entity_generation_job(*state_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Generating entities...\n\nEntities: 0 people, 0 places, 0 groups, 0 events\n");
  // The payload keys come out in alphabetical order because nlohmann::json sorts object keys, not
  // in the order the job lists them.
  EXPECT_EQ(drain(rx),
            (std::vector<std::string>{"entity-generation-started {}",
                                      "entity-generation-complete {\"events_created\":0,\"groups_created\":0,"
                                      "\"people_created\":0,\"people_updated\":0,\"places_created\":0}"}));
  EXPECT_TRUE(state_->registry_index->try_get()) << "the read lock was not released";
}

// People are 2 + 3 = 5, places 1 + 1 = 2 and groups 0 + 4 = 4. Events stay at 7 because their
// updates are not added.
TEST(EntitiesLineTest, PrintsCreatedPlusUpdatedAndEventsCreated) {
  services::EntityGenerationResult s;
  s.people_created = 2;
  s.people_updated = 3;
  s.places_created = 1;
  s.places_updated = 1;
  s.groups_updated = 4;
  s.events_created = 7;
  s.events_updated = 100;  // not shown
  EXPECT_EQ(entities_line(s), "\nEntities: 5 people, 2 places, 4 groups, 7 events\n");
}

}  // namespace
}  // namespace tavrin::daemon
