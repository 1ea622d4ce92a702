// The callback script of the command chain: its three forms, and the mark that lets the view
// that is handed this very text deliver it as data.
#include "webview/callback_script.h"

#include <gtest/gtest.h>

namespace {

using com::quandrel::veltor::webview::CallbackScript;

TEST(CallbackScriptTest, EachHandlerHasItsForm) {
  EXPECT_EQ(CallbackScript::Build(CallbackScript::kServiceHandler, 4294967297, QStringLiteral(R"({"a":1})")),
            QStringLiteral(R"(ServiceJSBridge.invokeCallbackHandler('4294967297',{"a":1});)"));
  EXPECT_EQ(CallbackScript::Build(CallbackScript::kPageHandler, -3, QStringLiteral("{}")),
            QStringLiteral("VelChatJSBridge.invokeCallbackHandler('-3',{});"));
  EXPECT_EQ(CallbackScript::Build(CallbackScript::kWebHandler, 0, QStringLiteral("{}")),
            QStringLiteral("VelChatJSBridge.webInvokeCallbackHandler('0',{});"));
}

TEST(CallbackScriptTest, OnlyTheTextBeingPostedIsTakenAsData) {
  const QString data = QStringLiteral(R"({"errMsg":"x:ok "})");
  const QString script = CallbackScript::Build(CallbackScript::kPageHandler, 7, data);
  const QString equal_copy = QString(script.constData(), script.size());
  EXPECT_EQ(CallbackScript::Posted(script), nullptr);
  {
    const CallbackScript::Posting posting(script, {CallbackScript::kPageHandler, QStringLiteral("7"), data});
    const QString shared = script;  // a receiver's copy of the record shares the text
    const CallbackScript::Parts* parts = CallbackScript::Posted(shared);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->handler, CallbackScript::kPageHandler);
    EXPECT_EQ(parts->id, QStringLiteral("7"));
    EXPECT_EQ(parts->data, data);
    // The same text made anew is an ordinary script.
    EXPECT_EQ(CallbackScript::Posted(equal_copy), nullptr);
    {
      // An answer posted while another one is on its way (a receiver answering at once).
      const QString inner = CallbackScript::Build(CallbackScript::kServiceHandler, 8, QStringLiteral("{}"));
      const CallbackScript::Posting nested(inner, {CallbackScript::kServiceHandler, QStringLiteral("8"), QStringLiteral("{}")});
      EXPECT_NE(CallbackScript::Posted(inner), nullptr);
      EXPECT_NE(CallbackScript::Posted(script), nullptr);
    }
  }
  EXPECT_EQ(CallbackScript::Posted(script), nullptr);
}

}  // namespace
