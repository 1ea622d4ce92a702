/*
 * Adds three records to the process-wide recorder and checks that they come back in the order
 * added, with a repeated type and name kept as a row of its own.
 */
#include "app/performance_recorder.h"

#include <gtest/gtest.h>

namespace {

using com::quandrel::veltor::util::PerformanceRecorder;

TEST(PerformanceRecorder, KeepsEveryRecordInOrderAndAnswersSnapshots) {
  auto& recorder = PerformanceRecorder::GetInstance();
  // The instance is shared by the process, so this start holds only while nothing has added a
  // record before.
  EXPECT_EQ(recorder.RecordsJson(), nlohmann::json::array());

  auto result = recorder.Add("loadPackage", "downloadFramework", 1000, 1500, 500);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.data.is_null());
  // Taken after one record and compared after three: its size must still be 1.
  const auto snapshot = recorder.Records();
  recorder.Add("loadPackage", "downloadFramework", 2000, 2100, 100);
  recorder.Add("custom", "script", 10, 20, 999);  // a script's own duration is kept

  EXPECT_EQ(snapshot.size(), 1);
  EXPECT_EQ(recorder.RecordsJson(), nlohmann::json::parse(R"([
    {"entry_type":"loadPackage","name":"downloadFramework","start_time":1000,"end_time":1500,"duration":500},
    {"entry_type":"loadPackage","name":"downloadFramework","start_time":2000,"end_time":2100,"duration":100},
    {"entry_type":"custom","name":"script","start_time":10,"end_time":20,"duration":999}])"));
}

}  // namespace
