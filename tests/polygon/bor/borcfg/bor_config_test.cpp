/*
 * Exercises a chain configuration read from JSON: schedules that map a starting block to a value,
 * fork blocks, refusal of unusable input, and the write back to JSON. Valid input goes through
 * read(), and the Calculate methods are then asked about blocks around a step. Sprint numbers
 * depend on the lengths of earlier steps too, so they have cases of their own. The last two tests
 * touch the Sprint map directly, because its schedule is built on first use and then kept.
 */
#include "polygon/bor/borcfg/bor_config.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "base/json_decode.h"

namespace ostrim::polygon::bor::borcfg {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A decoding error is recorded as a non-fatal failure, so the calling test carries on with
// whatever the record holds.
BorConfig read(std::string_view json) {
  BorConfig c;
  const Error err = JsonUnmarshal(json, c);
  EXPECT_FALSE(err) << err.message();
  return c;
}

TEST(BorConfigTest, SchedulesAnswerByBlock) {
  const BorConfig c = read(R"({
      "period": {"0": 2, "25275000": 5, "29638656": 2},
      "producerDelay": {"0": 6, "38189056": 4},
      "sprint": {"0": 64, "38189056": 16},
      "backupMultiplier": {"0": 2},
      "stateSyncConfirmationDelay": {"44934656": 128}})");
  EXPECT_EQ(c.CalculateProducerDelay(38189055), 6u);
  EXPECT_EQ(c.CalculateProducerDelay(38189056), 4u);
  // Block 0 lies before the only step, 44934656, yet that step's value answers.
  EXPECT_EQ(c.CalculateStateSyncDelay(0), 128u);
  EXPECT_EQ(c.CalculateStateSyncDelay(kMax), 128u);
  EXPECT_EQ(c.CalculatePeriod(25274999), 2u);
  EXPECT_EQ(c.CalculatePeriod(25275000), 5u);
  EXPECT_EQ(c.CalculatePeriod(29638656), 2u);
  EXPECT_EQ(c.CalculateBackupMultiplier(kMax), 2u);
  EXPECT_EQ(c.CalculateSprintLength(0), 64u);
  EXPECT_EQ(c.CalculateSprintLength(38189055), 64u);
  EXPECT_EQ(c.CalculateSprintLength(38189056), 16u);
  // The first 38189056 blocks form sprints of 64, and 38189056 / 64 = 596704 exactly. From there a
  // sprint takes 16 blocks, so the number rises by one at 38189056 + 16.
  EXPECT_EQ(c.CalculateSprintNumber(38189056), 596704u);
  EXPECT_EQ(c.CalculateSprintNumber(38189056 + 16), 596705u);
  EXPECT_EQ(c.CalculateSprintNumber(63), 0u);
  EXPECT_EQ(c.CalculateSprintNumber(64), 1u);
}

TEST(BorConfigTest, SprintNumberCountsTheSprintBeforeALateFirstStep) {
  const BorConfig c = read(R"({"sprint": {"100": 16}})");
  // Blocks 0 to 99 count as one sprint, number 0. Block 100 therefore opens sprint 1, and 116
  // opens sprint 2 after one length of 16.
  EXPECT_EQ(c.CalculateSprintNumber(99), 0u);
  EXPECT_EQ(c.CalculateSprintNumber(100), 1u);
  EXPECT_EQ(c.CalculateSprintNumber(116), 2u);
  // Below the first step the last step's length answers, as every schedule does.
  EXPECT_EQ(c.CalculateSprintLength(0), 16u);
}

TEST(BorConfigTest, ForksAndName) {
  BorConfig c;
  // A fork without a block is inactive even at the highest block number, and its getter gives
  // null.
  EXPECT_FALSE(c.IsAgra(0));
  EXPECT_FALSE(c.IsAgra(kMax));
  EXPECT_EQ(c.GetAgraBlock(), nullptr);
  EXPECT_EQ(c.String(), "bor");
  EXPECT_EQ(c.CalculateSprintNumber(100), 0u);  // no schedule at all
  EXPECT_EQ(c.CalculateSprintLength(100), 0u);
  EXPECT_EQ(c.CalculatePeriod(100), 0u);

  // A fork block of 0 differs from an unset one: the fork is active from block 0 on.
  c = read(R"({"sprint": {"0": 16}, "agraBlock": 0, "napoliBlock": 54876000,
               "jaipurBlock": 1, "delhiBlock": 2, "indoreBlock": 3})");
  EXPECT_TRUE(c.IsAgra(0));
  EXPECT_FALSE(c.IsNapoli(54875999));
  EXPECT_TRUE(c.IsNapoli(54876000));
  EXPECT_EQ(*c.GetNapoliBlock(), math::BigInt(54876000));
  EXPECT_FALSE(c.IsJaipur(0));
  EXPECT_TRUE(c.IsJaipur(1));
  EXPECT_TRUE(c.IsDelhi(2));
  EXPECT_FALSE(c.IsIndore(2));
}

TEST(BorConfigTest, SchedulesThatCannotBeAskedAreRefused) {
  struct Case {
    const char* json;
    const char* want;
  };
  // A missing sprint schedule and an empty one are refused alike, and a zero length is refused
  // even in a later step. Keys are not trimmed, so the key " 1" fails and its space shows up in
  // the message.
  const Case cases[] = {
      {R"({"period": {"0": 2}})", "bor config: empty sprint schedule"},
      {R"({"sprint": {}})", "bor config: empty sprint schedule"},
      {R"({"sprint": {"0": 64, "100": 0}})", "bor config: sprint length of 0"},
      {R"({"sprint": {"x": 64}})",
       "json: cannot unmarshal number x into Go struct field BorConfig.sprint of type uint64"},
      {R"({"sprint": {"0": 64}, "period": {" 1": 2}})",
       "json: cannot unmarshal number  1 into Go struct field BorConfig.period of type uint64"},
      {R"({"sprint": {"0": -1}})",
       "json: cannot unmarshal number -1 into Go struct field BorConfig.sprint of type uint64"},
  };
  for (const Case& tc : cases) {
    BorConfig c;
    const Error err = JsonUnmarshal(tc.json, c);
    ASSERT_TRUE(err) << tc.json;
    EXPECT_EQ(err.message(), tc.want) << tc.json;
  }
}

TEST(BorConfigTest, RoundTripWritesEveryKey) {
  // The unknown key is dropped on writing, while known keys absent from the input come out as {},
  // "" or null.
  const BorConfig c = read(R"({"sprint": {"0": 64}, "validatorContract": "0x1000",
      "overrideStateSyncRecords": {"14949120": 8},
      "blockAlloc": {"22156660": {"0x0000000000000000000000000000000000001010": {"balance": "0x0"}}},
      "agraBlock": 5, "unknown": 1})");
  const Result<std::string> out = c.MarshalJSON();
  ASSERT_TRUE(out);
  // Allocations are kept and written as they were read.
  EXPECT_EQ(*out,
            R"({"period":{},"producerDelay":{},"sprint":{"0":64},"backupMultiplier":{},)"
            R"("validatorContract":"0x1000","stateReceiverContract":"",)"
            R"("overrideStateSyncRecords":{"14949120":8},)"
            R"("blockAlloc":{"22156660":{"0x0000000000000000000000000000000000001010": )"
            R"({"balance": "0x0"}}},"jaipurBlock":null,"delhiBlock":null,"indoreBlock":null,)"
            R"("agraBlock":5,"napoliBlock":null,"stateSyncConfirmationDelay":{}})");
  const BorConfig again = read(*out);
  // The casts limit the comparison to the BorConfigFields part of the two records.
  EXPECT_EQ(static_cast<const BorConfigFields&>(again), static_cast<const BorConfigFields&>(c));
}

// The sprint schedule is built once, whichever thread asks first, and every thread sees it
// whole; later changes to the sprint map are not seen.
TEST(BorConfigTest, SprintScheduleIsBuiltOnceUnderConcurrency) {
  // Each round needs a new record, because only the first call on a record builds the schedule and
  // lets the threads race.
  for (int round = 0; round < 20; ++round) {
    BorConfig c = read(R"({"sprint": {"0": 64, "38189056": 16, "50000000": 8}})");
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> lengths(16), numbers(16);
    for (std::size_t t = 0; t < lengths.size(); ++t) {
      threads.emplace_back([&, t] {
        // With t at most 15, the block stays inside the first sprint of 16. Each thread writes
        // only its own elements, so the vectors need no lock.
        lengths[t] = c.CalculateSprintLength(38189056 + t);
        numbers[t] = c.CalculateSprintNumber(38189056 + 16 * t);
      });
    }
    for (auto& th : threads) th.join();
    for (std::size_t t = 0; t < lengths.size(); ++t) {
      EXPECT_EQ(lengths[t], 16u);
      EXPECT_EQ(numbers[t], 596704u + t);
    }
    c.Sprint["0"] = 32;
    EXPECT_EQ(c.CalculateSprintLength(0), 64u);
    // A copy keeps what was built.
    const BorConfig copy = c;
    EXPECT_EQ(copy.CalculateSprintLength(0), 64u);
  }
}

TEST(BorConfigTest, MalformedSprintKeysOfABuiltRecordCountAsBounds) {
  BorConfig c;
  // Ordered by block, the keys read as 0, 100 and the highest block, with lengths 10, 5 and 7.
  c.Sprint = {{"x", 10}, {"99999999999999999999", 7}, {"100", 5}};
  EXPECT_EQ(c.CalculateSprintLength(0), 10u);    // "x" counts as block 0
  EXPECT_EQ(c.CalculateSprintLength(100), 5u);
  EXPECT_EQ(c.CalculateSprintLength(kMax), 7u);  // beyond 64 bits: the last block
}

}  // namespace
}  // namespace ostrim::polygon::bor::borcfg
