/*
 * Tests the store of named configurations, where the first entry fixes the credentials for later
 * ones, and the key-value packer that writes its pairs as JSON text. The configuration tests build
 * a packer of their own and so start empty; the others go through the shared factory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "vel_config_packer.h"
#include "veltor_wrapper.h"

namespace {

using com::quandrel::veltor::wrapper::IVelConfigPacker;
using com::quandrel::veltor::wrapper::IVelPacker;
using com::quandrel::veltor::wrapper::api::VelConfigPacker;
using nlohmann::json;

// AddConfig takes a pointer, so the by-value parameter gives it an object to point to. That object
// is gone on return, yet the tests read the configuration back later.
int Add(IVelConfigPacker& packer, const std::string& name, json configuration) {
  return packer.AddConfig(name, &configuration);
}

struct MismatchCase {
  const char* name;
  json second;
  int result;
};

class ConfigPackerMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ConfigPackerMismatch, KeepsTheFirstConfigurationOnAnyCredentialChange) {
  VelConfigPacker packer;
  const json first{{"appkey", "k"}, {"domain", "d"}, {"secret", "s"}, {"workers", "1"}};
  ASSERT_EQ(Add(packer, "store", first), 0);
  EXPECT_EQ(Add(packer, "store", GetParam().second), GetParam().result);
  const json stored = json::parse(packer.GetConfig("store"));
  // An accepted configuration replaces the old one whole, including workers; a refused one leaves
  // the first untouched.
  EXPECT_EQ(stored, GetParam().result == 0 ? GetParam().second : first);
}

// The codes show the order of the checks: OtherAppkey changes all three credentials and gets -604,
// and OtherDomain changes two and gets -605.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigPackerMismatch,
    ::testing::Values(
        MismatchCase{"SameCredentialsReplace", {{"appkey", "k"}, {"domain", "d"}, {"secret", "s"}, {"workers", "3"}}, 0},
        MismatchCase{"OtherAppkey", {{"appkey", "x"}, {"domain", "y"}, {"secret", "z"}}, -604},
        MismatchCase{"OtherDomain", {{"appkey", "k"}, {"domain", "y"}, {"secret", "z"}}, -605},
        MismatchCase{"OtherSecret", {{"appkey", "k"}, {"domain", "d"}, {"secret", "z"}}, -606},
        MismatchCase{"SecretOfAnotherTypeCountsAsEmpty", {{"appkey", "k"}, {"domain", "d"}, {"secret", 1}}, -606}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigPacker, LookupOfAnUnknownStoreAddsAnEmptyEntry) {
  VelConfigPacker packer;
  EXPECT_EQ(packer.AddConfig("", nullptr), -102);
  EXPECT_EQ(packer.GetConfigSize(), 0);
  // Even this read adds an entry, so the size goes from 0 to 1 and index 0 holds a null pointer.
  EXPECT_EQ(packer.GetConfig("never-added"), "");
  EXPECT_EQ(packer.GetConfigSize(), 1);
  EXPECT_EQ(packer.GetConfigByIndex(0), nullptr);
  VelTorParams handle = packer.NewConfig();
  EXPECT_TRUE(static_cast<json*>(handle)->is_null());
  veltor_destory_params(handle);
}

TEST(KeyValuePacker, DumpWritesOnlyIntoABufferThatFits) {
  IVelPacker* packer = GetPackerFactory()->GetVelPacker();
  packer->Add("b", "2");
  packer->Add("a", "1");
  packer->Add("a", "ignored");  // the first value of a key stays
  packer->Add(nullptr, "x");
  const std::string text = R"({"a":"1","b":"2"})";
  ASSERT_EQ(packer->GetBufferSize(), static_cast<int>(text.size()));
  std::string buffer(text.size(), '#');
  // The text has 17 characters. With a length of 16 Dump leaves buffer and length alone but still
  // returns 1, so the result does not tell whether anything was written.
  int length = static_cast<int>(text.size()) - 1;
  EXPECT_EQ(packer->Dump(buffer.data(), &length), 1);
  EXPECT_EQ(buffer, std::string(text.size(), '#'));
  EXPECT_EQ(length, static_cast<int>(text.size()) - 1);
  length = static_cast<int>(text.size());
  EXPECT_EQ(packer->Dump(buffer.data(), &length), 1);
  EXPECT_EQ(buffer, text);
  packer->Release();
}

TEST(PackerFactory, HandsOutOneConfigurationPacker) {
  EXPECT_EQ(GetPackerFactory(), GetPackerFactory());
  EXPECT_EQ(GetPackerFactory()->GetVelConfigPacker(), GetPackerFactory()->GetVelConfigPacker());
}

}  // namespace
