// testing/sentences: what `status` and `update` print on success, word for
// word, for every test of the two commands (in-process and end to end).
//
//   EXPECT_EQ(run.out, cli_usage_analytics::testing::kOptedIn);
#pragma once

namespace cli_usage_analytics::testing {

inline constexpr char kOptedIn[] = "You have OPTED IN Customer Experience Improvement Program (CEIP) of Ostrel\n";
inline constexpr char kOptedOut[] = "You have OPTED OUT of Customer Experience Improvement Program (CEIP) of Ostrel\n";
inline constexpr char kOptInDone[] = "Successfully opted into Customer Experience Improvement Program (CEIP)\n";
inline constexpr char kOptOutDone[] = "Successfully opted out of Customer Experience Improvement Program (CEIP)\n";

}  // namespace cli_usage_analytics::testing
