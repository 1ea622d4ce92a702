/*
 * Pins the table that maps error names to a title, a message and a code. One test fixes the number
 * of rows, their uniqueness and a few positions; a table of names then checks that Find and
 * Contains agree and match exactly. The last test covers the default record, which stands for
 * success and is not a row.
 */
#include "app/error_code_table.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using com::quandrel::veltor::util::ErrorCode;
using com::quandrel::veltor::util::ErrorCodeTable;

TEST(ErrorCodeTable, HasFortyFourUniqueRowsInOrder) {
  const auto& rows = ErrorCodeTable::Rows();
  ASSERT_EQ(rows.size(), 44u);
  QSet<QString> names;
  // The set drops repeated names, so 44 names from 44 rows means that no two rows share one.
  for (const ErrorCode& row : rows) names.insert(row.name);
  EXPECT_EQ(names.size(), 44);
  // The first, the last and two inner rows are sampled, so a row inserted, dropped or moved across
  // one of these positions is noticed.
  EXPECT_EQ(rows.front().name, "VZ_DOMAIN_NOT_IN_WHITELIST");
  EXPECT_EQ(rows[23].name, "VT_APP_PAGE_NOT_FOUND");
  EXPECT_EQ(rows[34].name, "OVER_FRQ_LIMIT");
  EXPECT_EQ(rows.back(), (ErrorCode{"VZ_SERVER_ERR", QString::fromUtf8("服务错误"),
                                    QString::fromUtf8("服务错误，请刷新重试"), "20056"}));
}

struct FindCase {
  const char* name;
  const char* title;    // nullptr: not found
  const char* message;
  const char* code;
};

class ErrorCodeTableFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(ErrorCodeTableFind, MatchesWholeNamesExactly) {
  const FindCase& c = GetParam();
  auto found = ErrorCodeTable::Find(QString::fromUtf8(c.name));
  EXPECT_EQ(ErrorCodeTable::Contains(QString::fromUtf8(c.name)), c.title != nullptr);
  // The other texts are null in a not-found case, so the test must return before it reads them.
  if (c.title == nullptr) {
    EXPECT_FALSE(found.has_value());
    return;
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, QString::fromUtf8(c.name));
  EXPECT_EQ(found->title, QString::fromUtf8(c.title));
  EXPECT_EQ(found->message, QString::fromUtf8(c.message));
  EXPECT_EQ(found->code, QString::fromUtf8(c.code));
}

// A row may have an empty code, as VT_MA_NONEXIST does with the same texts as VZ_APP_ID_NOT_FOUND,
// so an empty code does not mean "not found". Names are compared as they stand: another letter
// case or a space at either end misses, and the spelling INVAILD is part of its key.
INSTANTIATE_TEST_SUITE_P(
    Names, ErrorCodeTableFind,
    ::testing::Values(
        FindCase{"VZ_APP_ID_NOT_FOUND", "小程序打开失败", "小程序不存在，请检查 AppID", "20000"},
        FindCase{"VT_MA_NONEXIST", "小程序打开失败", "小程序不存在，请检查 AppID", ""},
        FindCase{"VZ_APP_SEQUENCE_NOT_FOUND", "小程序打开失败", "小程序版本错误", "20011"},
        FindCase{"VT_QR_CODE_SAME_APPID_ERROR", "二维码异常", "Appid正在使用中", "20052"},
        FindCase{"VT_OFFLINE_CALLBACK_TIMEOUT_ERROR", "离线包处理出错", "注册的离线包代理方法回调超时", "20053"},
        FindCase{"VZ_SIGNATURE_SDKKEY_INVAILD", "小程序不可用", "SDK Key 出错，请联系管理员处理", "20034"},
        FindCase{"vz_app_id_not_found", nullptr, nullptr, nullptr},
        FindCase{"VZ_APP_ID_NOT_FOUND ", nullptr, nullptr, nullptr},
        FindCase{" VZ_APP_ID_NOT_FOUND", nullptr, nullptr, nullptr},
        FindCase{"SUCCESS", nullptr, nullptr, nullptr}, FindCase{"", nullptr, nullptr, nullptr},
        FindCase{"DESKTOP_SDK_EXCEPTION", nullptr, nullptr, nullptr},
        FindCase{"VZ_SERVICE_EXCEPTION", nullptr, nullptr, nullptr}));

TEST(ErrorCode, DefaultRecordIsSuccessAndUnknown) {
  ErrorCode none;
  EXPECT_EQ(none.name, "SUCCESS");
  EXPECT_TRUE(none.title.isEmpty() && none.message.isEmpty() && none.code.isEmpty());
  // The default name is not in the table, so looking it up gives no row.
  EXPECT_FALSE(ErrorCodeTable::Contains(none.name));
}

}  // namespace
